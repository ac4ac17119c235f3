// The service program's command table, texts, default paths and engine self-test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/text_format.h"
#include "debug_log/debug_log.h"
#include "main/command_line.h"
#include "main/query_test.h"
#include "tsf_input_processor/module_path.h"

namespace tarnel {
namespace {

// Options are matched whole and case-sensitively, with no trimming, no "=value" and no short form.
// Unknown text is shown as an optional value would be debug-printed.
TEST(CommandLine, OptionsMatchExactly) {
  EXPECT_EQ(parse_option("--help"), Command::Help);
  EXPECT_EQ(parse_option("--register-profile"), Command::RegisterProfile);
  EXPECT_EQ(parse_option("--open-api-config"), Command::OpenApiConfig);
  for (const char* bad : {"--HELP", "--help ", "--help=1", "-h", "", "help"}) EXPECT_FALSE(parse_option(bad)) << bad;
  EXPECT_EQ(option_name(Command::QueryTest), "--query-test");
  // The help text is 36 lines, with a blank separator at index 19.
  EXPECT_EQ(help_lines().size(), 36u);
  EXPECT_EQ(help_lines()[19], "");
  // The short usage line leaves out --register-profile.
  EXPECT_EQ(usage_line().find("--register-profile"), std::string::npos);
  // An absent argument prints as None.
  EXPECT_EQ(unknown_option_line(std::nullopt), "未知参数: None");
  EXPECT_EQ(unknown_option_line("--help "), "未知参数: Some(\"--help \")");
  EXPECT_EQ(unknown_option_line("a\"b\\"), "未知参数: Some(\"a\\\"b\\\\\")");
}

// The library path is derived from the program path by replacing the exact, case-sensitive name
// tarnel_tsfsvc.exe.
TEST(CommandLine, DefaultTsfDllPath) {
  EXPECT_EQ(default_tsf_dll_path(R"(C:\p\tarnel_tsfsvc.exe)"), R"(C:\p\tarnel_ime_tsf.dll)");
  // A name that differs only in case is not replaced, and the path comes back unchanged.
  EXPECT_EQ(default_tsf_dll_path(R"(C:\p\Tarnel_TsfSvc.exe)"), R"(C:\p\Tarnel_TsfSvc.exe)");
  // A folder with the same name is replaced as well, so both parts change.
  EXPECT_EQ(default_tsf_dll_path(R"(C:\tarnel_tsfsvc.exe\tarnel_tsfsvc.exe)"),
            R"(C:\tarnel_ime_tsf.dll\tarnel_ime_tsf.dll)");
}

// Takes the length and error code that GetModuleFileNameW reported. 259 is fine; 260, equal to
// MAX_PATH, is treated as truncated.
TEST(ModulePath, TooLongOrUnreadablePathsAreRefused) {
  EXPECT_EQ(module_path_problem(259, 0), std::nullopt);
  EXPECT_EQ(module_path_problem(260, 0),
            "DLL 路径长度 260 >= MAX_PATH(260),路径被截断 — 不可能(我们的路径没那么长)");
  // A zero length with error code 0x7A gives the failure line, with the code in eight hex digits.
  EXPECT_EQ(module_path_problem(0, 0x7A), "GetModuleFileNameW 失败 hr=0x0000007A");
}

TEST(DebugLogLine, Format) {
  // The process id, then a thread id that may reach the 32-bit maximum, then the message with its
  // inner newline kept, and CRLF appended.
  EXPECT_EQ(dll_log_line(42, 4294967295u, "a\nb"), "[42 t=4294967295] a\nb\r\n");
}

// ---- the engine self-test against a scripted bridge -----------------------

struct Script {
  // Scripts the fake bridge. A null reply pointer makes query or sentence return null, and calls
  // records each bridge call in order.
  bool load_ok = true;
  const char* query_reply = "[{\"weight\":1,\"word\":\"你好\"}]";
  const char* sentence_reply = "你好世界";
  std::vector<std::string> calls;
};
// A global, because the bridge lambdas below capture nothing and must convert to plain function
// pointers. run points it at the current script.
Script* g_script = nullptr;
// A fixed, never-dereferenced handle, so the log line can show handle=0x2a.
TarnelEngine* const kHandle = reinterpret_cast<TarnelEngine*>(0x2a);

// Copies with new[] to match the delete[] in the free-string slot, and passes null through so a
// script can simulate a null reply.
char* dup_or_null(const char* s) {
  if (!s) return nullptr;
  char* p = new char[std::strlen(s) + 1];
  std::strcpy(p, s);
  return p;
}

// Slots in order: load, query, smart sentence, learn, free string, free engine. Each appends to
// the script's call log.
const BridgeFunctions kBridge{
    [](const char* db) noexcept -> TarnelEngine* {
      g_script->calls.push_back(std::string("load ") + db);
      return g_script->load_ok ? kHandle : nullptr;
    },
    [](TarnelEngine*, const char* p) noexcept {
      g_script->calls.push_back(std::string("query ") + p);
      return dup_or_null(g_script->query_reply);
    },
    [](TarnelEngine*, const char* p) noexcept {
      g_script->calls.push_back(std::string("sentence ") + p);
      return dup_or_null(g_script->sentence_reply);
    },
    [](TarnelEngine*, const char* k, const char* w) noexcept {
      g_script->calls.push_back(std::string("learn ") + k + " " + w);
    },
    [](char* s) noexcept {
      g_script->calls.push_back("free_string");
      delete[] s;
    },
    [](TarnelEngine*) noexcept { g_script->calls.push_back("free_engine"); },
};

struct RunResult {
  int code;
  std::vector<std::string> out, err;
};

// Runs the self-test with a fixed default database and collects the lines of stdout and stderr
// separately.
RunResult run(Script& script, std::vector<std::string> operands) {
  g_script = &script;
  RunResult r{};
  r.code = run_query_test(operands, R"(C:\d\ciku.db)", kBridge,
                          {[&](const std::string& l) { r.out.push_back(l); },
                           [&](const std::string& l) { r.err.push_back(l); }});
  return r;
}

// With no operands the defaults are pinyin "nihao" and the default database. The sentence uses
// "nihaoshijie", and "nihao" is learned as 你好.
TEST(QueryTest, RunsQuerySentenceLearnAndFreesEverything) {
  Script s;
  const RunResult r = run(s, {});
  EXPECT_EQ(r.code, 0);
  // The header with the chosen pinyin and database goes to stderr. Backslashes in the db value are
  // escaped there.
  EXPECT_EQ(r.err, std::vector<std::string>{R"([main] --query-test pinyin="nihao" db="C:\\d\\ciku.db")"});
  EXPECT_EQ(r.out, (std::vector<std::string>{
                       "[main] engine loaded: handle=0x2a db=C:\\d\\ciku.db",
                       "[main] query 'nihao' → [{\"weight\":1,\"word\":\"你好\"}]",
                       "[main] smart_sentence 'nihaoshijie' → '你好世界'",
                       "[main] learn 'nihao' -> '你好' submitted",
                       "[main] engine freed"}));
  // Each returned string is freed right after use, and the engine is freed last, after learning.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"load C:\\d\\ciku.db", "query nihao", "free_string",
                                               "sentence nihaoshijie", "free_string", "learn nihao 你好",
                                               "free_engine"}));
}

// Exit code 2 for a NUL in an operand, 3 for a failed load, 4 for a null query reply. The second
// operand is the database path.
TEST(QueryTest, FailureExits) {
  struct Case {
    std::vector<std::string> operands;
    bool load_ok;
    const char* query_reply;
    int code;
    std::string first_err_after_header;
  };
  // When both operands hold a NUL, the database path is reported first. The position counts bytes:
  // "a\0b" has its NUL at 1.
  const std::vector<Case> cases = {
      {{"ni", std::string("a\0b", 3)}, true, "[]", 2, "bad db path utf-8: nul byte found in provided data at position: 1"},
      {{std::string("n\0i", 3), std::string("x\0y", 3)}, true, "[]", 2,
       "bad db path utf-8: nul byte found in provided data at position: 1"},
      {{std::string("n\0i", 3)}, true, "[]", 2, "bad pinyin utf-8: nul byte found in provided data at position: 1"},
      {{"ni"}, false, "[]", 3, "[main] tarnel_tsf_load_engine(C:\\d\\ciku.db) 返回 null"},
      {{"ni"}, true, nullptr, 4, "[main] tarnel_tsf_query 返回 null"},
  };
  for (const auto& c : cases) {
    Script s;
    s.load_ok = c.load_ok;
    s.query_reply = c.query_reply;
    const RunResult r = run(s, c.operands);
    EXPECT_EQ(r.code, c.code);
    ASSERT_GE(r.err.size(), 2u);
    EXPECT_EQ(r.err[1], c.first_err_after_header);
    // Even when the query returns null, the engine is released last.
    if (c.code == 4) {
      EXPECT_EQ(s.calls.back(), "free_engine");
    }
  }
}

// After a failed load the hint names the library only when it is not bound,
// the dictionary only when nothing readable is there; otherwise the engine
// said why (a busy dictionary above all) and no guess follows.
TEST(QueryTest, TheHintAfterAFailedLoadNamesOnlyWhatCanBeTheCause) {
  namespace fs = std::filesystem;
  // A folder name made unique by the steady clock, so parallel or repeated runs do not collide.
  const fs::path dir =
      fs::temp_directory_path() / ("tarnel_hint_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir / "folder");
  { std::ofstream(dir / "ciku.db") << "x"; }
  const std::string dll = "       可能原因: tarnel_ime.dll 未找到(检查 TARNEL_IME_DLL / 本程序所在目录)";
  const std::string missing = "       可能原因: ciku.db 不存在 / 不可读";
  const std::string told = "       原因见上面 [tarnel_ime] 的那一行";
  struct Case {
    bool bound;
    std::string db;
    std::string hint;
  };
  // Not bound: the library hint, even though the dictionary exists. Absent file: the dictionary
  // hint. An existing file or a folder: the engine's own line is pointed to.
  const std::vector<Case> cases = {
      {false, (dir / "ciku.db").string(), dll},
      {true, (dir / "absent.db").string(), missing},
      {true, (dir / "ciku.db").string(), told},
      {true, (dir / "folder").string(), told},
  };
  for (const Case& c : cases) {
    Script s;
    s.load_ok = false;
    g_script = &s;
    std::vector<std::string> err;
    // The fourth argument is empty because the database comes from the operand. The last argument
    // tells whether the engine library is bound.
    const int code = run_query_test({"nihao", c.db}, "", kBridge,
                                    {[](const std::string&) {}, [&](const std::string& l) { err.push_back(l); }},
                                    [&] { return c.bound; });
    EXPECT_EQ(code, 3) << c.db;
    // Exactly three stderr lines: header, load failure, hint. The header quotes the path with
    // debug_quote.
    EXPECT_EQ(err, (std::vector<std::string>{"[main] --query-test pinyin=\"nihao\" db=" + debug_quote(c.db),
                                             "[main] tarnel_tsf_load_engine(" + c.db + ") 返回 null", c.hint}))
        << c.db;
  }
  fs::remove_all(dir);
}

// A null sentence is logged and the run still exits 0. An empty pinyin operand is passed to query
// as it is.
TEST(QueryTest, NullSentenceContinuesAndEmptyPinyinIsPassedOn) {
  Script s;
  s.sentence_reply = nullptr;
  s.query_reply = "[]";
  const RunResult r = run(s, {""});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.back(), "[main] smart_sentence 返回 null(继续往下走)");
  // out[0] is the engine-loaded line, so the query line is at index 1.
  EXPECT_EQ(r.out[1], "[main] query '' → []");
  // calls[0] is the load, so the query with empty pinyin is at index 1.
  EXPECT_EQ(s.calls[1], "query ");
}

}  // namespace
}  // namespace tarnel
