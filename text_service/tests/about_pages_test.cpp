// The About page table, how the window shows each key, its button and scroll
// rules, and the service program's --version and --about.
#include <gtest/gtest.h>

#include <map>

#include "about_window/about_pages.h"
#include "main/version_about.h"

namespace tarnel {
namespace {

// Aliases must give the same body as their canonical key, and the title must map back to that
// canonical key. Lookup is exact, so a changed case ("About"), a trailing space, the empty key and
// "dynamic" all find no page.
TEST(AboutPages, KeysAliasesAndTitles) {
  struct Case {
    const char* key;
    const char* title;  // nullptr: no entry
    const char* canonical;
  };
  const Case cases[] = {
      {"about", "关于", "about"},       {"copyright", "关于", "about"},  {"privacy", "隐私政策", "privacy"},
      {"terms", "使用条款", "terms"},   {"openapi", "开放 API", "openapi"}, {"api", "开放 API", "openapi"},
      {"open_api", "开放 API", "openapi"}, {"feedback", "问题反馈", "feedback"}, {"contact", "问题反馈", "feedback"},
      {"About", nullptr, nullptr},     {"openapi ", nullptr, nullptr}, {"dynamic", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto page = about_page(c.key);
    if (!c.title) {
      EXPECT_FALSE(page) << c.key;
      continue;
    }
    ASSERT_TRUE(page) << c.key;
    EXPECT_EQ(page->title, c.title);
    EXPECT_EQ(page->body, about_page(c.canonical)->body) << c.key;
    EXPECT_EQ(about_key_for_title(page->title), c.canonical);
  }
  // A title that belongs to no page maps back to "about" instead of failing.
  EXPECT_EQ(about_key_for_title("其他"), "about");
}

TEST(AboutPages, BodiesSayWhatThePagesPromise) {
  const std::map<std::string, std::vector<std::string>> musts = {
      {"about", {"岚舟拼音", "「开放 API」", kWebsiteUrl, "LICENSE.txt", "127.0.0.1"}},
      {"privacy", {"· ", "127.0.0.1", "离线"}},
      {"terms", {"· ", "LICENSE.txt", kWebsiteUrl}},
      {"openapi",
       {"tarnel_tsfsvc --open-api-config enable", "tarnel_tsfsvc --open-api-config disable",
        "tarnel_tsfsvc --open-api-config show", "23331", "%LOCALAPPDATA%\\Tarnel\\IME\\open_api.json",
        "GET /health · GET /status · POST /rpc（JSON-RPC）"}},
      {"feedback", {std::string("\n") + kForumUrl + "\n", "「问题反馈」", "匿名化的环境信息", "不含你输入的文字"}},
  };
  // Each body must hold every listed fragment, have at least one blank line between paragraphs and
  // not end with a newline. The forum URL is wrapped in newlines, so it has to stand on a line of
  // its own.
  for (const auto& [key, texts] : musts) {
    const std::string_view body = about_page(key)->body;
    for (const auto& t : texts) EXPECT_NE(body.find(t), std::string_view::npos) << key << ": " << t;
    EXPECT_NE(body.find("\n\n"), std::string_view::npos) << key << ": paragraphs";
    EXPECT_NE(body.back(), '\n') << key;
  }
}

TEST(AboutPages, WhatTheWindowShowsPerKey) {
  struct Case {
    const char* key;
    const char* title;
    const char* body_key;
    int clip;
    AboutButton button;
  };
  const Case cases[] = {
      {"about", "关于", "about", 90, AboutButton::OpenWebsite},
      {"feedback", "问题反馈", "feedback", 90, AboutButton::OpenForum},
      {"contact", "问题反馈", "feedback", 90, AboutButton::OpenForum},
      {"openapi", "开放 API", "openapi", 168, AboutButton::None},
      {"api", "开放 API", "openapi", 24, AboutButton::None},
      {"privacy", "隐私政策", "privacy", 24, AboutButton::None},
      {"copyright", "关于", "about", 24, AboutButton::None},
      {"nonsense", "关于", "about", 24, AboutButton::None},
  };
  for (const Case& c : cases) {
    // For every key except "dynamic", the second argument is passed but plays no part in the
    // result.
    const AboutView v = about_view(c.key, "ignored");
    EXPECT_EQ(v.title, c.title) << c.key;
    EXPECT_EQ(v.body, about_page(c.body_key)->body) << c.key;
    EXPECT_EQ(v.clip_from_bottom, c.clip) << c.key;
    EXPECT_EQ(v.button, c.button) << c.key;
  }
  // "dynamic" shows the caller's stored text under its own title with a copy button.
  // about_body_for_key still answers it with the about body.
  const AboutView dynamic = about_view("dynamic", "stored text");
  EXPECT_EQ(dynamic.title, "详情");
  EXPECT_EQ(dynamic.body, "stored text");
  EXPECT_EQ(dynamic.button, AboutButton::CopyBody);
  EXPECT_EQ(dynamic.button_label, "复制内容");
  EXPECT_EQ(about_body_for_key("dynamic"), about_page("about")->body);

  // The Open API controls and the larger 640 x 580 size go only with the exact key "openapi".
  // "api" has no controls, and "open_api" gets the 560 x 480 size.
  EXPECT_TRUE(about_key_has_open_api_controls("openapi"));
  EXPECT_FALSE(about_key_has_open_api_controls("api"));
  EXPECT_EQ(about_window_size("openapi").width, 640);
  EXPECT_EQ(about_window_size("openapi").height, 580);
  EXPECT_EQ(about_window_size("open_api").width, 560);
  EXPECT_EQ(about_window_size("open_api").height, 480);
}

TEST(AboutPages, ButtonAreaAndWheel) {
  const int h = 441;
  // With client height 441, the button area covers x 20..179 and y from h-54 to h-21 inclusive.
  // Each false case sits one pixel past an edge: x 19, x 180, y h-20 and y h-55.
  EXPECT_TRUE(about_button_hit(20, h - 54, h));
  EXPECT_TRUE(about_button_hit(179, h - 21, h));
  EXPECT_FALSE(about_button_hit(19, h - 40, h));
  EXPECT_FALSE(about_button_hit(100, h - 20, h));
  EXPECT_FALSE(about_button_hit(180, h - 40, h));
  EXPECT_FALSE(about_button_hit(100, h - 55, h));

  // One 120-unit notch moves 30 pixels, and a negative delta scrolls down. Partial deltas scale
  // and then truncate toward zero: 3 gives 0.75, so 0, and -7 gives 1.75, so 1. The result is
  // clamped to 0..limit.
  EXPECT_EQ(about_scroll_after_wheel(0, 120, 500), 0);  // up at the top stays
  EXPECT_EQ(about_scroll_after_wheel(0, -120, 500), 30);
  EXPECT_EQ(about_scroll_after_wheel(30, 120, 500), 0);
  EXPECT_EQ(about_scroll_after_wheel(10, 3, 500), 10);  // truncates toward zero
  EXPECT_EQ(about_scroll_after_wheel(10, -7, 500), 11);
  // Down at the end stays at the end; a body that fits never moves.
  EXPECT_EQ(about_scroll_after_wheel(490, -120, 500), 500);
  EXPECT_EQ(about_scroll_after_wheel(500, -120, 500), 500);
  EXPECT_EQ(about_scroll_after_wheel(0, -120, 0), 0);
  // The limit is content height minus view height, floored at zero: 800 - 300 = 500, while 200 -
  // 300 gives 0.
  EXPECT_EQ(about_scroll_limit(800, 300), 500);
  EXPECT_EQ(about_scroll_limit(200, 300), 0);
}

// The scroll bar beside the body: a line is a wheel notch, a page the view's
// height, and the offset stays between the top and the end of the body.
TEST(AboutPages, ScrollBar) {
  // A line moves 30 pixels, as one wheel notch does, and a page moves the view height of 200. From
  // 45, a line up gives 15. A thumb position is taken as given and then clamped, so 900 becomes
  // 500 and -4 becomes 0.
  const int view = 200, limit = 500;
  struct Case {
    int scroll;
    AboutScroll request;
    int thumb;
    int after;
  } cases[] = {
      {0, AboutScroll::LineUp, 0, 0},       {0, AboutScroll::LineDown, 0, 30},     {45, AboutScroll::LineUp, 0, 15},
      {490, AboutScroll::LineDown, 0, 500}, {0, AboutScroll::PageDown, 0, 200},    {450, AboutScroll::PageDown, 0, 500},
      {150, AboutScroll::PageUp, 0, 0},     {320, AboutScroll::Top, 0, 0},         {0, AboutScroll::Bottom, 0, 500},
      {0, AboutScroll::Thumb, 275, 275},    {0, AboutScroll::Thumb, 900, 500},     {100, AboutScroll::Thumb, -4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(about_scroll_after_bar(c.scroll, c.request, c.thumb, view, limit), c.after)
        << c.scroll << " request " << static_cast<int>(c.request);
  EXPECT_EQ(about_scroll_after_bar(0, AboutScroll::Bottom, 0, view, 0), 0) << "a body that fits never moves";

  // 560 x 480 (client 544 x 441) on the Open API page: the body's view is 70 .. 273.
  const AboutScrollBar bar = about_scroll_bar(544, 70, 273, 280, 16);
  EXPECT_TRUE(bar.shown);
  EXPECT_EQ(bar.x, 544 - 18);
  EXPECT_EQ(bar.y, 70);
  EXPECT_EQ(bar.width, 16);
  EXPECT_EQ(bar.height, 203);
  EXPECT_EQ(about_scroll_bar(544, 70, 273, 203, 16).shown, false) << "the body fits";
  EXPECT_EQ(about_scroll_bar(544, 70, 273, 280, 24).width, 18) << "kept inside the margin";
  EXPECT_EQ(about_scroll_bar(544, 70, 60, 280, 16).shown, false) << "no view at all";
}

TEST(VersionFile, ParsingRules) {
  struct Case {
    const char* text;
    const char* version;
    const char* channel;
  };
  // Later keys override earlier ones (2.0 wins over 1.0). Keys and values are trimmed of spaces,
  // CR and ideographic spaces. The value splits at the first '=' only, so "a=b" survives. Keys
  // match case-sensitively, and the BOM is not stripped, so the first key after it matches
  // nothing.
  const Case cases[] = {
      {"PRIMARY_VERSION=1.2.3\nRELEASE_CHANNEL=beta\nBUILD_DATE=2026-01-01\n", "1.2.3", "beta"},
      {"  PRIMARY_VERSION  =  1.0 \r\nPRIMARY_VERSION=2.0\r\n", "2.0", ""},
      {"# PRIMARY_VERSION=9\nPRIMARY_VERSION=1\n", "1", ""},
      {"RELEASE_CHANNEL=a=b\nPRIMARY_VERSION=1", "1", "a=b"},
      {"\xEF\xBB\xBFPRIMARY_VERSION=1.0\nRELEASE_CHANNEL=x", "", "x"},  // the BOM stays in the key
      {"primary_version=1\nnoequals\n\n", "", ""},
      {"\xE3\x80\x80PRIMARY_VERSION=3\xE3\x80\x80", "3", ""},  // ideographic spaces trimmed
  };
  for (const Case& c : cases) {
    const VersionInfo info = parse_version_file(c.text);
    EXPECT_EQ(info.version, c.version) << c.text;
    EXPECT_EQ(info.channel, c.channel) << c.text;
  }
}

TEST(VersionFile, WhichFileCounts) {
  std::map<std::string, std::string> files;
  // The reader stub returns the mapped contents for a known path and nullopt for any other,
  // standing for a missing file.
  const FileReader read = [&](const std::string& path) -> std::optional<std::string> {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  const std::string dir = "C:\\app";
  auto version = [&] { return find_version(dir, read); };

  // With no readable file, even for an empty directory, the version defaults to 0.7.0 and the
  // channel to "(unknown)".
  EXPECT_EQ(version().version, "0.7.0");
  EXPECT_EQ(version().channel, "(unknown)");
  EXPECT_EQ(find_version("", read).version, "0.7.0");

  // The file in the directory itself is tried before the one in its parent. A file counts only if
  // it gives a non-empty, valid UTF-8 version. A channel-only file is therefore passed over whole,
  // and the channel comes from the parent file, where it is empty.
  files["C:\\app\\VERSION.txt"] = "RELEASE_CHANNEL=beta\n";
  files["C:\\app\\..\\VERSION.txt"] = "PRIMARY_VERSION=1.2.3\n";
  EXPECT_EQ(version().version, "1.2.3");
  EXPECT_EQ(version().channel, "") << "the first file's channel is dropped with it";
  // The line joins version, channel and suffix with single spaces, so an empty channel leaves two
  // spaces before the parenthesis.
  EXPECT_EQ(version_lines(version())[0], "tarnel_tsfsvc 1.2.3  (T10 + WTS 真消息循环 + hidden HWND)");

  files["C:\\app\\VERSION.txt"] = "PRIMARY_VERSION=\xFF\n";  // not UTF-8: passed over
  EXPECT_EQ(version().version, "1.2.3");
  files["C:\\app\\VERSION.txt"] = "PRIMARY_VERSION=4.0\nRELEASE_CHANNEL=stable";
  EXPECT_EQ(version().version, "4.0");
  EXPECT_EQ(version().channel, "stable");
  files["C:\\app\\VERSION.txt"] = "PRIMARY_VERSION=\n";  // empty version: uncounted
  EXPECT_EQ(version().version, "1.2.3");
}

TEST(VersionAndAbout, PrintedLines) {
  const auto lines = version_lines({"0.7.0", "(unknown)"});
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "tarnel_tsfsvc 0.7.0 (unknown) (T10 + WTS 真消息循环 + hidden HWND)");
  EXPECT_EQ(lines[1], "crate: tarnelagent_ime");
  EXPECT_NE(lines[2].find("0.58"), std::string::npos);
  EXPECT_EQ(lines[9], "CATID: {36C679D9-696D-4A1B-9D8B-313E62CD3C30} (msctf.h CATID_TIP_KEYBOARD)");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], std::string("更多：关于 / 隐私政策 / 使用条款 / 开放 API / 问题反馈 — `tarnel_tsfsvc --about "
                                   "<about|privacy|terms|openapi|feedback>`；官网 ") +
                           kWebsiteUrl + " ；论坛 " + kForumUrl);

  // With no arguments, the command prints a header, a blank line at index 3, then every page in
  // table order under its own banner, and ends on a blank line.
  const AboutOutput all = about_command({});
  EXPECT_EQ(all.exit_code, 0);
  EXPECT_EQ(all.out[0], "说明页 — 可选 key: about | privacy | terms | openapi | feedback");
  EXPECT_EQ(all.out[3], "");
  EXPECT_EQ(all.out[4], "========== 关于 ==========");
  std::vector<std::string> banners;
  for (const auto& l : all.out)
    if (l.rfind("==========", 0) == 0) banners.push_back(l);
  EXPECT_EQ(banners, (std::vector<std::string>{"========== 关于 ==========", "========== 隐私政策 ==========",
                                               "========== 使用条款 ==========", "========== 开放 API ==========",
                                               "========== 问题反馈 =========="}));
  EXPECT_EQ(all.out.back(), "");

  // Only the first argument is used, and aliases are accepted. A single page starts straight at
  // its banner with no header and ends on the body's last line.
  const AboutOutput one = about_command({"api", "extra"});
  EXPECT_EQ(one.exit_code, 0);
  EXPECT_EQ(one.out.front(), "========== 开放 API ==========");
  EXPECT_EQ(one.out.back(), "建议只在可信的电脑上开启；不需要 Agent 时请保持关闭。");

  // An unknown key, including a case change of a known one, gives exit code 1, nothing on out and
  // two lines on err, the second listing the accepted keys.
  const AboutOutput bad = about_command({"ABOUT"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_EQ(bad.err, (std::vector<std::string>{
                         "[about] 未知 key: ABOUT",
                         "[about] 接受: about | privacy | terms | openapi | feedback  （旧名 copyright/contact 仍兼容）"}));
}

}  // namespace
}  // namespace tarnel

#include "about_window/open_api_page.h"

namespace tarnel {
namespace {

TEST(OpenApiPage, PortFieldRules) {
  struct Case {
    const char* text;
    int port;             // 0: refused
    const char* message;  // when refused
  };
  // Spaces and ideographic spaces are trimmed, and a leading '+' and leading zeros are allowed.
  // Only a zero value gets the range message. Empty, sign-only, negative, non-numeric, too-large
  // (70000) and overflowing text all get the digits message.
  const Case cases[] = {
      {" 80 ", 80, nullptr},     {"+80", 80, nullptr},    {"00080", 80, nullptr},   {"65535", 65535, nullptr},
      {"\xE3\x80\x80" "8080", 8080, nullptr},
      {"0", 0, "端口须为 1–65535"}, {"+0", 0, "端口须为 1–65535"},
      {"", 0, "端口须为 1–65535 的数字"}, {"+", 0, "端口须为 1–65535 的数字"}, {"-", 0, "端口须为 1–65535 的数字"},
      {"-80", 0, "端口须为 1–65535 的数字"}, {"70000", 0, "端口须为 1–65535 的数字"},
      {"12a", 0, "端口须为 1–65535 的数字"}, {"99999999999999999999", 0, "端口须为 1–65535 的数字"},
  };
  for (const Case& c : cases) {
    const auto r = parse_open_api_port(c.text);
    if (c.port) {
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r.value(), c.port);
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.message) << c.text;
      // The failure title is the page name followed by the same message, so each refusal's title
      // can be checked against its case.
      EXPECT_EQ(open_api_failure_title(r.error()), std::string("开放 API — ") + c.message);
    }
  }
}

TEST(OpenApiPage, StatusLineAndPlaces) {
  EXPECT_EQ(open_api_status_line(true),
            "当前：已启用　·　仅 127.0.0.1　·　配置 %LOCALAPPDATA%\\Tarnel\\IME\\open_api.json");
  // Six CJK characters of three UTF-8 bytes each make the 18-byte prefix.
  EXPECT_EQ(open_api_status_line(false).substr(0, 18), "当前：已关闭");
  EXPECT_EQ(open_api_service_line(true, 23331), "服务：正在监听 127.0.0.1:23331");
  EXPECT_EQ(open_api_service_line(false, 8080),
            "服务：未在监听 127.0.0.1:8080。设置在服务程序的守护进程（tarnel_tsfsvc --daemon）运行时生效");
  // The status text is the status line and the service line joined by a newline, and the two flags
  // are independent.
  EXPECT_EQ(open_api_status_text(true, false, 8080),
            open_api_status_line(true) + "\n" + open_api_service_line(false, 8080));
  // For client height 541, the first button sits 100 above the bottom at y 441. The port edit
  // starts at x 76, 48 below that at y 489, and is 120 wide. The control after it starts at 206,
  // which is 76 + 120 + 10.
  const auto places = open_api_control_places(541);
  EXPECT_EQ(places[0].id, kOpenApiEnableButton);
  EXPECT_EQ(places[0].y, 441);
  EXPECT_EQ(places[2].id, kOpenApiPortEdit);
  EXPECT_EQ(places[2].x, 76);
  EXPECT_EQ(places[2].y, 489);
  EXPECT_EQ(places[2].width, 120);
  EXPECT_EQ(places[3].x, 206);
}

}  // namespace
}  // namespace tarnel
