// --open-api's operands and --open-api-config over a configuration in memory.
#include <gtest/gtest.h>

#include <map>

#include "main/open_api_commands.h"

namespace tarnel {
namespace {

// Expects digits with an optional leading plus and any number of leading zeros to give 1 to 65535.
// Zero, values out of range, a lone sign, a minus, spaces and a twenty-digit overflow give no
// port.
TEST(OpenApiCommands, PortOperand) {
  for (const auto& [text, want] : std::vector<std::pair<std::string, std::optional<std::uint16_t>>>{
           {"81", 81}, {"+81", 81}, {"00080", 80}, {"65535", 65535}, {"0", std::nullopt}, {"65536", std::nullopt},
           {"-1", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {" 80", std::nullopt}, {"8 0", std::nullopt},
           {"99999999999999999999", std::nullopt}})
    EXPECT_EQ(parse_port_operand(text), want) << text;
}

// Collects each line the command writes and appends a newline, so expected text ends every line in
// \n.
struct Console {
  std::string out, err;
  ConsoleOut sink() {
    return {[this](const std::string& l) { out += l + "\n"; }, [this](const std::string& l) { err += l + "\n"; }};
  }
};

// With no --port the file's port 9000 is used, and repeated --port takes the last one. A bad or
// missing number, or any other operand, gives no port, exit code 1 and one line on err.
TEST(OpenApiCommands, ForegroundPortChoice) {
  const OpenApiConfig file{false, 9000, "127.0.0.1"};
  struct Case {
    std::vector<std::string> operands;
    std::optional<std::uint16_t> port;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 9000, ""},
      {{"--port", "81", "--port", "82"}, 82, ""},
      {{"--port", "+81"}, 81, ""},
      {{"--port", "0"}, std::nullopt, "[open-api] 用法: --open-api [--port N]\n"},
      {{"--port"}, std::nullopt, "[open-api] 用法: --open-api [--port N]\n"},
      {{"--verbose"}, std::nullopt, "[open-api] 未知参数: --verbose\n"},
      {{"--port", "81", "x"}, std::nullopt, "[open-api] 未知参数: x\n"},
  };
  for (const auto& c : cases) {
    Console con;
    const auto choice = choose_open_api_port(c.operands, file, con.sink());
    EXPECT_EQ(choice.port, c.port);
    // The exit code follows whether a port was chosen.
    EXPECT_EQ(choice.exit_code, c.port ? 0 : 1);
    EXPECT_EQ(con.err, c.err);
  }
  Console con;
  EXPECT_EQ(choose_open_api_port({}, OpenApiConfig{false, 0, "x"}, con.sink()).port, 23331) << "port 0 serves the default";
}

TEST(OpenApiCommands, ConfigSubcommands) {
  std::map<std::string, std::string> files;
  std::string write_error;
  // A fixed path, reads from files, a folder step that always succeeds, and writes that fail while
  // write_error is set.
  const OpenApiConfigStore store{
      [] { return std::optional<std::string>(R"(C:\L\Tarnel\IME\open_api.json)"); },
      [&](const std::string& p) -> std::optional<std::string> {
        if (!files.count(p)) return std::nullopt;
        return files[p];
      },
      [](const std::string&) { return Status::success(); },
      [&](const std::string& p, const std::string& t) {
        if (!write_error.empty()) return Status::failure(write_error);
        files[p] = t;
        return Status::success();
      }};
  struct Case {
    std::vector<std::string> operands;
    int code;
    std::string out, err;
  };
  // The cases share files and run in order, so "show" finds enabled true and port 80 because
  // "enable" and "port 00080" wrote them earlier. Printed JSON has its keys in alphabetical order
  // and the path's backslashes escaped. Subcommands are case-sensitive, so "SHOW" is rejected.
  const std::vector<Case> cases = {
      {{}, 0, "{\"bind\":\"127.0.0.1\",\"config_path\":\"C:\\\\L\\\\Tarnel\\\\IME\\\\open_api.json\",\"enabled\":false,\"port\":23331}\n", ""},
      {{"enable"}, 0,
       "[open-api-config] enabled=true port=23331 path=C:\\L\\Tarnel\\IME\\open_api.json\n"
       "[open-api-config] 已开启：本机 AI Agent 可接入定制输入法（仅 127.0.0.1）\n"
       "[open-api-config] 需 daemon 在跑才会监听;或: tarnel_tsfsvc --open-api\n",
       ""},
      {{"port", "00080"}, 0, "[open-api-config] port=80 path=C:\\L\\Tarnel\\IME\\open_api.json\n", ""},
      {{"show"}, 0, "{\"bind\":\"127.0.0.1\",\"config_path\":\"C:\\\\L\\\\Tarnel\\\\IME\\\\open_api.json\",\"enabled\":true,\"port\":80}\n", ""},
      {{"port", "0"}, 1, "", "[open-api-config] 用法: --open-api-config port <1-65535>\n"},
      {{"port"}, 1, "", "[open-api-config] 用法: --open-api-config port <1-65535>\n"},
      {{"disable"}, 0, "[open-api-config] enabled=false path=C:\\L\\Tarnel\\IME\\open_api.json\n", ""},
      {{"SHOW"}, 1, "", "[open-api-config] 未知子命令: SHOW\n[open-api-config] 接受: show | enable | disable | port <N>\n"},
  };
  for (const auto& c : cases) {
    Console con;
    EXPECT_EQ(run_open_api_config(c.operands, store, con.sink()), c.code) << testing::PrintToString(c.operands);
    EXPECT_EQ(con.out, c.out);
    EXPECT_EQ(con.err, c.err);
  }
  // A failed write exits with 41, names the path and the error on err, and prints nothing on out.
  write_error = "Access is denied.";
  Console con;
  EXPECT_EQ(run_open_api_config({"enable"}, store, con.sink()), 41);
  EXPECT_EQ(con.err, "[open-api-config] FAIL: write C:\\L\\Tarnel\\IME\\open_api.json: Access is denied.\n");
  EXPECT_EQ(con.out, "");
}

}  // namespace
}  // namespace tarnel
