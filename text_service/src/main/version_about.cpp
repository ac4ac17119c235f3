/*
 * Produces the text of --version and --about. find_version reads VERSION.txt through the given
 * FileReader and parse_version_file picks out its keys; version_lines puts the result into fixed
 * lines. about_command renders one page, or every page in title order, each under a banner with
 * its body split into lines by append_body.
 */
#include "main/version_about.h"

#include "about_window/about_pages.h"
#include "common/unicode_text.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

constexpr const char* kDefaultVersion = "0.7.0";
constexpr const char* kDefaultChannel = "(unknown)";

// The body's lines; the body ends without a line end.
void append_body(std::vector<std::string>& out, std::string_view body) {
  // Splits at each newline: "a\nb" gives "a" and "b", "a\n" gives "a" and an empty line, an empty
  // body gives one empty line.
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = body.find('\n', start);
    out.emplace_back(body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

std::string banner(std::string_view title) { return "========== " + std::string(title) + " =========="; }

}  // namespace

VersionInfo parse_version_file(std::string_view text) {
  VersionInfo info;
  std::size_t start = 0;
  // The <= lets text after the last newline, or an empty text, be read as one more line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_space(line);
    // Blank lines and lines starting with # after trimming are skipped.
    if (line.empty() || line.front() == '#') continue;
    // Split at the first '=', so "A=B=C" gives key A and value "B=C".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_unicode_space(line.substr(0, eq));
    const std::string_view value = trim_unicode_space(line.substr(eq + 1));
    // A later line with the same key overwrites an earlier one.
    if (key == "PRIMARY_VERSION") info.version = value;
    if (key == "RELEASE_CHANNEL") info.channel = value;
  }
  return info;
}

VersionInfo find_version(const std::string& program_dir, const FileReader& read) {
  if (!program_dir.empty()) {
    // No separator is added when the folder already ends in one.
    const std::string sep = program_dir.back() == '\\' || program_dir.back() == '/' ? "" : "\\";
    for (const char* name : {"VERSION.txt", "..\\VERSION.txt"}) {
      const auto text = read(program_dir + sep + name);
      // Unreadable or invalid UTF-8 files are passed over; so is a file with an empty
      // PRIMARY_VERSION, even when it names a channel.
      if (!text || !is_valid_utf8(*text)) continue;
      VersionInfo info = parse_version_file(*text);
      if (!info.version.empty()) return info;
    }
  }
  return {kDefaultVersion, kDefaultChannel};
}

std::vector<std::string> version_lines(const VersionInfo& info) {
  return {
      "tarnel_tsfsvc " + info.version + " " + info.channel + " (T10 + WTS 真消息循环 + hidden HWND)",
      "crate: tarnelagent_ime",
      "windows api binding: windows 0.58",
      "abi: C extern C — tarnel_tsf_version / _echo / _load_engine / _query / _smart_sentence / _learn / "
      "_free_string / _free_engine",
      "register: HKCU CTF TIP + COM InprocServer32 (per-user, no admin)",
      "daemon: WTSRegisterSessionNotification + hidden HWND + 真消息循环 (T10) + DLL mtime 热重载 (T5)",
      "ipc: stdio JSON-RPC,9 methods (+open_api.get/set) — T6",
      "open_api: 本机 Agent 定制输入法用；默认关；127.0.0.1:23331；config %LOCALAPPDATA%\\Tarnel\\IME\\open_api.json",
      "input method: 拼音(默认=右Ctrl) / 五笔(默认=右Shift), --method <pinyin|wubi> 切换 — T7",
      "CATID: {36C679D9-696D-4A1B-9D8B-313E62CD3C30} (msctf.h CATID_TIP_KEYBOARD)",
      "",
      std::string("更多：关于 / 隐私政策 / 使用条款 / 开放 API / 问题反馈 — "
                  "`tarnel_tsfsvc --about <about|privacy|terms|openapi|feedback>`；官网 ") +
          kWebsiteUrl + " ；论坛 " + kForumUrl,
  };
}

AboutOutput about_command(const std::vector<std::string>& operands) {
  AboutOutput r;
  if (operands.empty()) {
    r.out = {"说明页 — 可选 key: about | privacy | terms | openapi | feedback", "用法: tarnel_tsfsvc --about <key>",
             "不传 key 时列出全部说明段。", ""};
    // Titles whose key yields no page are left out.
    for (std::string_view title : kAboutTitles) {
      const auto page = about_page(about_key_for_title(title));
      if (!page) continue;
      r.out.push_back(banner(page->title));
      append_body(r.out, page->body);
      r.out.emplace_back();
    }
    return r;
  }
  // Only the first operand counts; any others are ignored.
  const auto page = about_page(operands[0]);
  if (!page) {
    r.err = {"[about] 未知 key: " + operands[0],
             "[about] 接受: about | privacy | terms | openapi | feedback  （旧名 copyright/contact 仍兼容）"};
    // An unknown key writes only to err, nothing to out.
    r.exit_code = 1;
    return r;
  }
  r.out.push_back(banner(page->title));
  append_body(r.out, page->body);
  return r;
}

}  // namespace tarnel
