// open_api.json: reading with its all-or-nothing rule, the written layout, the
// path, and the save sequence over a store in memory.
#include <gtest/gtest.h>

#include <map>

#include "open_api/open_api_config.h"

namespace tarnel {
namespace {

OpenApiConfig cfg(bool enabled, std::uint16_t port, std::string bind = "127.0.0.1") {
  return OpenApiConfig{enabled, port, std::move(bind)};
}

// A bad field, a repeated known key, a BOM, text after the value, bytes that are not UTF-8, or a
// cut-off file all give the full defaults, never a partial read. Unknown keys are ignored even
// when repeated. Arrays are read by position, up to three items. Surrounding whitespace is
// allowed, and a port of 0 is kept as read.
TEST(OpenApiConfigRead, AllOrNothing) {
  const OpenApiConfig defaults;
  struct Case {
    std::string text;
    OpenApiConfig want;
  };
  const std::vector<Case> cases = {
      {R"({"enabled": true})", cfg(true, 23331)},
      {"{}", defaults},
      {"[]", defaults},
      {"[true, 80]", cfg(true, 80)},
      {R"([true, 80, "localhost"])", cfg(true, 80, "localhost")},
      {R"([true, 80, "x", 1])", defaults},
      {R"({"enabled": true, "port": 70000})", defaults},
      {R"({"enabled": true, "port": -1})", defaults},
      {R"({"enabled": true, "port": 1.5})", defaults},
      {R"({"enabled": true, "port": "80"})", defaults},
      {R"({"enabled": true, "port": null})", defaults},
      {R"({"enabled": "yes"})", defaults},
      {R"({"enabled": true, "enabled": false})", defaults},
      {R"({"enabled": true, "note": "x", "note": "y"})", cfg(true, 23331)},
      {R"({"enabled": true, "note": "x"})", cfg(true, 23331)},
      {"\xEF\xBB\xBF{\"enabled\": true}", defaults},
      {R"({"port": 0})", cfg(false, 0)},
      {R"({"port": 65535, "bind": "0.0.0.0"})", cfg(false, 65535, "0.0.0.0")},
      {" \t\r\n{\"enabled\": true}\r\n ", cfg(true, 23331)},
      {R"({"enabled": true} x)", defaults},
      {"{\"enabled\": true, \"bind\": \"\xff\"}", defaults},  // not UTF-8
      {"", defaults},
      {"5", defaults},
      {"{\"enabled\": true, \"port\": 80", defaults},  // a half-written file
  };
  for (const auto& c : cases) EXPECT_EQ(parse_open_api_config(c.text), c.want) << c.text;
}

TEST(OpenApiConfigWrite, FiveLinesNormalisedNoFinalLineEnd) {
  EXPECT_EQ(format_open_api_config(OpenApiConfig{}),
            "{\n  \"enabled\": false,\n  \"port\": 23331,\n  \"bind\": \"127.0.0.1\"\n}");
  EXPECT_EQ(format_open_api_config(cfg(true, 0, "localhost")),
            "{\n  \"enabled\": true,\n  \"port\": 23331,\n  \"bind\": \"localhost\"\n}");
  for (const char* bind : {"0.0.0.0", "", "LOCALHOST", "127.0.0.1 "})
    EXPECT_NE(format_open_api_config(cfg(false, 80, bind)).find("\"bind\": \"127.0.0.1\"\n}"), std::string::npos)
        << bind;
  // What is written reads back as what was meant.
  const OpenApiConfig c = cfg(true, 8080, "localhost");
  // Whatever is written reads back unchanged.
  EXPECT_EQ(parse_open_api_config(format_open_api_config(c)), c);
  // served_port turns a stored 0 into 23331, and 81 stays 81.
  EXPECT_EQ(served_port(cfg(true, 0)), 23331);
  EXPECT_EQ(served_port(cfg(true, 81)), 81);
}

// A trailing backslash on the base is not doubled: "C:\\" gives C:\Tarnel\IME\open_api.json.
TEST(OpenApiConfigPath, JoinsTheThreeComponents) {
  EXPECT_EQ(open_api_config_path_under(R"(C:\Users\u\AppData\Local)"), R"(C:\Users\u\AppData\Local\Tarnel\IME\open_api.json)");
  EXPECT_EQ(open_api_config_path_under("C:\\"), R"(C:\Tarnel\IME\open_api.json)");
}

// A file system in memory that can be told to fail.
struct MemoryStore {
  std::optional<std::string> path = R"(C:\L\Tarnel\IME\open_api.json)";
  std::map<std::string, std::string> files;
  std::vector<std::string> folders;
  std::string mkdir_error, write_error;

  // The lambdas capture this, so the MemoryStore must outlive every store it hands out. A write
  // replaces the file's whole text.
  OpenApiConfigStore store() {
    return {[this] { return path; },
            [this](const std::string& p) -> std::optional<std::string> {
              auto it = files.find(p);
              if (it == files.end()) return std::nullopt;
              return it->second;
            },
            [this](const std::string& f) {
              if (!mkdir_error.empty()) return Status::failure(mkdir_error);
              folders.push_back(f);
              return Status::success();
            },
            [this](const std::string& p, const std::string& text) {
              if (!write_error.empty()) return Status::failure(write_error);
              files[p] = text;
              return Status::success();
            }};
  }
};

TEST(OpenApiConfigStoreTest, SaveCreatesTheFolderThenReplacesTheFile) {
  MemoryStore m;
  EXPECT_EQ(load_open_api_config(m.store()), OpenApiConfig{});
  ASSERT_TRUE(save_open_api_config(m.store(), cfg(true, 0, "0.0.0.0")).ok());
  EXPECT_EQ(m.folders, std::vector<std::string>{R"(C:\L\Tarnel\IME)"});
  EXPECT_EQ(load_open_api_config(m.store()), cfg(true, 23331));

  m.mkdir_error = "Access is denied.";
  EXPECT_EQ(save_open_api_config(m.store(), OpenApiConfig{}).error(), R"(mkdir C:\L\Tarnel\IME: Access is denied.)");
  m.mkdir_error.clear();
  m.write_error = "Disk full.";
  EXPECT_EQ(save_open_api_config(m.store(), OpenApiConfig{}).error(),
            R"(write C:\L\Tarnel\IME\open_api.json: Disk full.)");
  EXPECT_EQ(load_open_api_config(m.store()), cfg(true, 23331)) << "a failed write leaves the file as it was";

  // Without a private folder the Open API stays off and nothing is written.
  m.path.reset();
  m.write_error.clear();
  // Without a path, loading gives the defaults and saving fails.
  EXPECT_EQ(load_open_api_config(m.store()), OpenApiConfig{});
  EXPECT_FALSE(save_open_api_config(m.store(), cfg(true, 80)).ok());
}

}  // namespace
}  // namespace tarnel
