/*
 * Holds the option table that links each Command to its "--" spelling, plus the usage and help
 * texts. parse_option and option_name scan the same table in opposite directions, so a command
 * added to the enum needs a row here before it can be parsed or named. The texts are built on
 * first use and returned by reference for the rest of the program's life.
 */
#include "main/command_line.h"

#include <array>
#include <utility>

#include "common/text_format.h"

namespace tarnel {
namespace {

// There is one row per enumerator, each name and each command once, so the first match in either
// direction is the only one.
constexpr std::array<std::pair<Command, std::string_view>, 21> kOptions = {{
    {Command::Version, "--version"},
    {Command::About, "--about"},
    {Command::Help, "--help"},
    {Command::QueryTest, "--query-test"},
    {Command::Register, "--register"},
    {Command::RegisterElevated, "--register-elevated"},
    {Command::RegisterStatus, "--register-status"},
    {Command::RegisterProfile, "--register-profile"},
    {Command::Unregister, "--unregister"},
    {Command::Enable, "--enable"},
    {Command::Disable, "--disable"},
    {Command::Activate, "--activate"},
    {Command::ActivateMgr, "--activate-mgr"},
    {Command::EnumProfiles, "--enum-profiles"},
    {Command::Status, "--status"},
    {Command::Method, "--method"},
    {Command::Daemon, "--daemon"},
    {Command::Ipc, "--ipc"},
    {Command::IpcTest, "--ipc-test"},
    {Command::OpenApi, "--open-api"},
    {Command::OpenApiConfig, "--open-api-config"},
}};

}  // namespace

// The compare is exact and case-sensitive, so "--Help" or "--help=x" give none.
std::optional<Command> parse_option(std::string_view option) {
  for (const auto& [c, name] : kOptions)
    if (name == option) return c;
  return std::nullopt;
}

// Returns an empty view for a command without a row; while the table covers the whole enum, no
// command lacks one.
std::string_view option_name(Command c) {
  for (const auto& [cmd, name] : kOptions)
    if (cmd == c) return name;
  return {};
}

// This is a function-local static, built on the first call with thread-safe initialisation and
// shared by every later call.
const std::string& usage_line() {
  static const std::string line =
      "用法: tarnel_tsfsvc --version / --about <key> / --help / --query-test / --register / "
      "--register-elevated / --register-status / --unregister / --enable / --disable / --activate / "
      "--status / --method <pinyin|wubi> / --daemon / --ipc / --ipc-test / --open-api / --open-api-config";
  return line;
}

const std::vector<std::string>& help_lines() {
  // The empty strings stand for blank lines between the groups of the help text.
  static const std::vector<std::string> lines = {
      "用法:",
      "  tarnel_tsfsvc --version",
      "  tarnel_tsfsvc --about <about|privacy|terms|openapi|feedback>  # 显示说明页正文",
      "  tarnel_tsfsvc --help",
      "  tarnel_tsfsvc --query-test <pinyin> [db_path]",
      "  tarnel_tsfsvc --register [dll_path]",
      "  tarnel_tsfsvc --register-elevated  # T24: 自动 UAC 提升跑 --register",
      "  tarnel_tsfsvc --register-status    # T24: 干跑验证 HKLM InprocServer32 + CoCreateInstance",
      "  tarnel_tsfsvc --unregister",
      "  tarnel_tsfsvc --enable",
      "  tarnel_tsfsvc --disable",
      "  tarnel_tsfsvc --activate            # T25+: ITfInputProcessorProfiles::ActivateLanguageProfile,"
      "触发 ctfmon LoadLibrary + 可能崩 +0x1525",
      "  tarnel_tsfsvc --status                # JSON 输出 (T6 改, T7 加 active_method)",
      "  tarnel_tsfsvc --method <pinyin|wubi>  # T7: 切换输入法(纯内存,不写 HKCU)",
      "  tarnel_tsfsvc --daemon",
      "  tarnel_tsfsvc --ipc                   # T6: stdio JSON-RPC server",
      "  tarnel_tsfsvc --ipc-test              # T6: 跑 3 个无害烟囱",
      "  tarnel_tsfsvc --open-api [--port N]   # 前台起本机开放 API（Agent 接入冒烟）",
      "  tarnel_tsfsvc --open-api-config [show|enable|disable|port N]",
      "",
      "db_path 缺省查找顺序:",
      "  1. env TARNEL_CIKU_DB",
      "  2. 本程序所在的安装目录下的 ciku.db",
      R"(  3. %LOCALAPPDATA%\Tarnel\Browser\models\ciku.db (存在时))",
      "",
      "register / unregister 只写 HKCU(免管理员), 写完需重启 explorer.exe 才生效。",
      R"(enable / disable 翻 HKCU\...\Enable DWORD(dll 不动,只是 CTF 拉不拉)。)",
      "method: 切拼音/五笔的全局标志,只在当前进程有效,下次启动回归默认(拼音)。",
      "        沿用 voice_input/morvel_ime/backend 激活键: 拼音=右Ctrl(0xA3) 五笔=右Shift(0xA1)。",
      "daemon: 5s 轮询,WTS session 变化 + DLL mtime 变化触发热重载,Ctrl-C 退出。",
      "        若 open_api.json enabled=true,daemon 同时起 http://127.0.0.1:PORT/",
      "ipc: stdin/stdout 一行一 JSON-RPC, chrome extension 用 child_process 调起。",
      "open_api: 供本机 AI Agent 定制个性化输入法；默认关；",
      "          开启: tarnel_tsfsvc --open-api-config enable",
      R"(          仅 127.0.0.1；配置 %LOCALAPPDATA%\Tarnel\IME\open_api.json；)",
      "          GET /health /status ; POST /rpc (JSON-RPC)。详见 --about openapi",
  };
  return lines;
}

std::string unknown_option_line(const std::optional<std::string>& option) {
  // With no option the result is "未知参数: None". With an option, its debug_quote form goes inside
  // Some(...).
  return "未知参数: " + (option ? "Some(" + debug_quote(*option) + ")" : std::string("None"));
}

// Takes the path by value and edits the copy. A path without a match comes back unchanged, and the
// match is case-sensitive.
std::string default_tsf_dll_path(std::string program_path) {
  static constexpr std::string_view from = "tarnel_tsfsvc.exe";
  static constexpr std::string_view to = "tarnel_ime_tsf.dll";
  std::size_t pos = 0;
  while ((pos = program_path.find(from, pos)) != std::string::npos) {
    program_path.replace(pos, from.size(), to);
    // Moving pos past the inserted text means the replacement is never searched again, even if it
    // contains the searched name.
    pos += to.size();
  }
  return program_path;
}

}  // namespace tarnel
