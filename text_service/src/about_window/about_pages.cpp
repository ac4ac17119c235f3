/*
 * Holds the fixed texts of the About pages and the layout and scroll arithmetic the window uses,
 * with no Windows calls. kPages maps every key, aliases included, to a title and a body.
 * about_view builds on that table to pick the title, body, clipping margin and button for a key.
 * Unknown keys fall back to the about page, and the "dynamic" key uses a body stored by the
 * caller. The scroll helpers work in pixels and clamp every result into 0 .. limit, with a
 * negative limit treated as 0.
 */
#include "about_window/about_pages.h"

#include <algorithm>
#include <array>

namespace tarnel {
namespace {

constexpr std::string_view kAboutBody =
    "岚舟拼音（Windows 版）· 由岚舟科技提供\n"
    "\n"
    "岚舟拼音是一款面向个人与专业用途的本地中文输入工具。核心能力：全拼与混拼候选、整句解码、"
    "简体或繁体输出、本地词库与用户词库管理，以及可选的语音听写插件。输入在本机处理，"
    "没有账号体系，默认不提供云端联想。\n"
    "\n"
    "如果你希望让 AI Agent 帮你定制输入法（词库、模式、查询），请使用菜单「开放 API」："
    "它默认关闭，开启后也只在本机回环地址（127.0.0.1）上开放。\n"
    "\n"
    "官网：https://ime.tarnel.cn/\n"
    "\n"
    "本软件依许可协议提供，完整条款见安装目录下的 LICENSE.txt。";

constexpr std::string_view kPrivacyBody =
    "岚舟拼音完全离线运行，不需要账号。\n"
    "\n"
    "· 你输入的文字、候选和词库数据都保存在本机，不会把输入内容上传给任何第三方。\n"
    "· 不需要登录，不做行为画像，不出售、不交换任何输入数据。\n"
    "· 你可以通过「词库管理」、黑白名单和学习记录自行维护本地词库。\n"
    "· 可选的语音插件在本机识别语音，不向外发送音频。\n"
    "· 开放 API 默认关闭；开启后只监听 127.0.0.1，不对网络开放。\n"
    "\n"
    "输入法本身不会发起任何网络请求。";

constexpr std::string_view kTermsBody =
    "使用本软件即表示你同意以下条款：\n"
    "\n"
    "· 本软件是本地工具，由你自行安装、配置和使用，风险由你自行承担。\n"
    "· 仅限合法用途，不得用于破坏系统安全或侵害他人权益。\n"
    "· 词库与学习数据由你在本机自行管理；卸载前请先备份用户词库。\n"
    "· 更新可能会在官网发布，是否安装由你决定。\n"
    "\n"
    "完整法律文本见安装目录下的 LICENSE.txt；官网：https://ime.tarnel.cn/";

constexpr std::string_view kOpenApiBody =
    "开放 API 供本机的 Agent 和脚本帮助你定制输入法：查询状态、调整配置、使用词库功能。\n"
    "\n"
    "它默认关闭，可用命令行开启：tarnel_tsfsvc --open-api-config enable\n"
    "开启后只监听 127.0.0.1（默认端口 23331），不对网络开放；"
    "配置文件为 %LOCALAPPDATA%\\Tarnel\\IME\\open_api.json。\n"
    "\n"
    "常用接口：GET /health · GET /status · POST /rpc（JSON-RPC）\n"
    "\n"
    "关闭：tarnel_tsfsvc --open-api-config disable\n"
    "查看：tarnel_tsfsvc --open-api-config show\n"
    "\n"
    "建议只在可信的电脑上开启；不需要 Agent 时请保持关闭。";

constexpr std::string_view kFeedbackBody =
    "缺陷与建议请到岚舟论坛反馈，地址：\n"
    "https://bbs.tarnel.cn/c/ime-feedback\n"
    "\n"
    "发帖时请写明：Windows 版本与输入法版本、复现步骤、期望结果与实际结果。\n"
    "\n"
    "菜单「问题反馈」会在桌面生成一个诊断包（日志与匿名化的环境信息，不含你输入的文字），"
    "并打开论坛页面，方便你上传。";

// One lookup row; several keys may share the same page.
struct PageRow {
  std::string_view key;
  AboutPage page;
};

constexpr std::array<PageRow, 9> kPages = {{
    {"about", {"关于", kAboutBody}},
    {"copyright", {"关于", kAboutBody}},
    {"privacy", {"隐私政策", kPrivacyBody}},
    {"terms", {"使用条款", kTermsBody}},
    {"openapi", {"开放 API", kOpenApiBody}},
    {"api", {"开放 API", kOpenApiBody}},
    {"open_api", {"开放 API", kOpenApiBody}},
    {"feedback", {"问题反馈", kFeedbackBody}},
    {"contact", {"问题反馈", kFeedbackBody}},
}};

// Maps each displayed title back to its primary key, which is the first key in kPages for that
// page.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTitleKeys = {{
    {"关于", "about"},
    {"隐私政策", "privacy"},
    {"使用条款", "terms"},
    {"开放 API", "openapi"},
    {"问题反馈", "feedback"},
}};

}  // namespace

// Linear search by exact, case-sensitive key; the first match is returned.
std::optional<AboutPage> about_page(std::string_view key) {
  for (const PageRow& row : kPages)
    if (row.key == key) return row.page;
  return std::nullopt;
}

// Any title not in the table falls back to about.
std::string_view about_key_for_title(std::string_view title) {
  for (const auto& [t, key] : kTitleKeys)
    if (t == title) return key;
  return "about";
}

// An unknown key gets the about body rather than nothing, so the window always has text.
std::string about_body_for_key(std::string_view key) {
  const auto page = about_page(key);
  return std::string(page ? page->body : kAboutBody);
}

std::string about_title_for_key(std::string_view key) {
  const auto page = about_page(key);
  return std::string(page ? page->title : "关于");
}

// Button and margin are chosen by exact key, not by page: of the Open API keys only openapi gets
// 168, and every other key keeps the default 24 with no button.
AboutView about_view(std::string_view key, const std::string& stored_body) {
  AboutView v;
  if (key == "dynamic") {
    v.title = "详情";
    v.body = stored_body;
  } else {
    v.title = about_title_for_key(key);
    v.body = about_body_for_key(key);
  }
  if (key == "about") {
    // 90 px leaves room under the body for the button, which is painted from h-54 to h-20.
    v.clip_from_bottom = 90;
    v.button = AboutButton::OpenWebsite;
    v.button_label = "打开官网";
  } else if (key == "feedback" || key == "contact") {
    v.clip_from_bottom = 90;
    v.button = AboutButton::OpenForum;
    v.button_label = "打开论坛";
  } else if (key == "dynamic") {
    v.clip_from_bottom = 90;
    v.button = AboutButton::CopyBody;
    v.button_label = "复制内容";
  } else if (key == "openapi") {
    v.clip_from_bottom = 168;
  }
  return v;
}

bool about_key_has_open_api_controls(std::string_view key) { return key == "openapi"; }

WindowSize about_window_size(std::string_view key) {
  // openapi gets 640 by 580 to fit its controls; every other key gets 560 by 480.
  return about_key_has_open_api_controls(key) ? WindowSize{640, 580} : WindowSize{560, 480};
}

// Matches the painted button rectangle, 20..180 wide and h-54..h-20 high, with the right and
// bottom edges excluded. In a 480 px client, y 426 hits and y 460 misses.
bool about_button_hit(int x, int y, int client_height) {
  return x >= 20 && x <= 179 && y >= client_height - 54 && y < client_height - 20;
}

// A 900 px body in a 400 px view scrolls 500 px; a 300 px body gives 0.
int about_scroll_limit(int body_height, int view_height) { return std::max(0, body_height - view_height); }

int about_scroll_after_wheel(int scroll, int delta, int limit) {
  // One notch of 120 moves 30 px, and a positive delta moves the offset up. With scroll 100 and
  // limit 500, delta 120 gives 70 and delta -240 gives 160. The long long keeps the subtraction
  // from overflowing before the clamp.
  const long long next = static_cast<long long>(scroll) - delta / 4;
  // max(limit, 0) keeps the clamp range valid when the body is shorter than the view.
  return static_cast<int>(std::clamp<long long>(next, 0, std::max(limit, 0)));
}

int about_scroll_after_bar(int scroll, AboutScroll request, int thumb, int view_height, int limit) {
  constexpr int kLine = 30;
  long long next = scroll;
  switch (request) {
    case AboutScroll::LineUp: next -= kLine; break;
    case AboutScroll::LineDown: next += kLine; break;
    // A page is the view's height but at least one line, so even a zero-height view still moves.
    case AboutScroll::PageUp: next -= std::max(view_height, kLine); break;
    case AboutScroll::PageDown: next += std::max(view_height, kLine); break;
    case AboutScroll::Top: next = 0; break;
    // Top and Bottom jump straight to 0 or to the limit.
    case AboutScroll::Bottom: next = limit; break;
    case AboutScroll::Thumb: next = thumb; break;
  }
  return static_cast<int>(std::clamp<long long>(next, 0, std::max(limit, 0)));
}

// The bar width is capped at 18 so the bar fits the 20 px margin and sits 2 px from the right
// edge. In a 560 px client, a 17 px bar gets x 541, and a 25 px bar is narrowed to 18 at x 540.
AboutScrollBar about_scroll_bar(int client_width, int view_top, int view_bottom, int body_height, int bar_width) {
  constexpr int kMargin = 20;  // the body's right margin, where the bar goes
  const int view_height = view_bottom - view_top;
  // Returns a hidden bar when the body fits or the view has no height.
  if (about_scroll_limit(body_height, view_height) == 0 || view_height <= 0) return {};
  const int width = std::min(bar_width, kMargin - 2);
  return {true, client_width - width - 2, view_top, width, view_height};
}

}  // namespace tarnel
