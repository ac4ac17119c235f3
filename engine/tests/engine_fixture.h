// An engine loaded through the C interface over a fixture dictionary or the real
// ciku.db, with its user database in a temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine.h"

#include "tarnel_ime.h"
#include "test_support.h"

namespace tarnel::test {

struct FixtureEngine {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", dir.str("userdata").c_str()};
  TarnelEngine* h = nullptr;

  explicit FixtureEngine(const FixtureDict& dict) {
    write_fixture_dict(dir.path() / "ciku.db", dict);
    h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  }
  // The real dictionary (nullptr handle when the build has none).
  FixtureEngine() {
    const std::string real = real_ciku_path();
    if (!real.empty()) h = tarnel_ime_load(real.c_str(), 0);
  }
  ~FixtureEngine() { tarnel_ime_free(h); }
  FixtureEngine(const FixtureEngine&) = delete;
  FixtureEngine& operator=(const FixtureEngine&) = delete;

  std::string dict_path() const { return dir.str("ciku.db"); }
};

// Takes ownership of a result string and returns its text ("<null>" for NULL).
inline std::string take(char* s) {
  if (!s) return "<null>";
  std::string out(s);
  tarnel_ime_free_string(s);
  return out;
}

// An Engine opened directly (no settings files) on a one-word fixture
// dictionary, its user database beside it; reopen() opens it again.
struct OpenedEngine {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", nullptr};
  std::unique_ptr<Engine> engine;

  OpenedEngine() {
    write_fixture_dict(dict(), {{{"nihao", "你好", 10}}, {}, {}, {}});
    reopen();
  }
  void reopen() {
    engine.reset();
    testing::internal::CaptureStderr();
    auto e = engine_open(dir.str("ciku.db"));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(e.ok()) << e.error();
    if (e.ok()) engine.reset(e.value());
  }
  Engine& e() { return *engine; }
  std::filesystem::path dict() const { return dir.path() / "ciku.db"; }
  std::filesystem::path user_db() const { return dir.path() / "ciku.user.db"; }
};

}  // namespace tarnel::test
