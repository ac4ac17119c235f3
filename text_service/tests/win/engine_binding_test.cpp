// The engine binding under Wine: the real engine library, a library that lacks
// a required export, a missing file and a non-ASCII folder; the typing engine's
// loader thread; the bridge exports of the DLL.
#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/wide_win.h"
#include "engine_binding/database_held_win.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/engine_lock.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

using testing::bin_file;
using testing::exported;

TEST(EngineBinding, BindsTheRealLibraryAndRefusesBrokenOnes) {
  const EngineBinding real = bind_engine_library(from_wide(bin_file(L"tarnel_ime.dll")));
  ASSERT_TRUE(real.ok()) << real.error();
  EXPECT_NE(real->module, nullptr);
  EXPECT_NE(real->to_trad, nullptr);
  EXPECT_NE(real->classify_with, nullptr);

  const EngineBinding broken = bind_engine_library(from_wide(bin_file(L"broken_engine.dll")));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "missing symbol: tarnel_ime_learn");

  const std::string missing_path = from_wide(bin_file(L"no_such_engine.dll"));
  const EngineBinding missing = bind_engine_library(missing_path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("LoadLibraryW(" + missing_path + ") failed: ", 0), 0u) << missing.error();

  const EngineBinding nul = bind_engine_library(std::string("a\0b.dll", 7));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "bad dll path \"a\\u{0}b.dll\": nul byte found in provided data at position: 1");
}

// The loader tries again while another program holds the dictionary against
// readers; a writer's lock (readers go on) or a missing file is no hold.
TEST(EngineBinding, DatabaseHeldAgainstReadersOnlyWhileAnotherProgramLocksThem) {
  const std::wstring folder = bin_file(L"database_held");
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string path = from_wide(folder + L"\\held.db");
  DeleteFileW(to_wide(path).c_str());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "CREATE TABLE t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(database_held_against_readers(path));
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(database_held_against_readers(path)) << "a writer's transaction leaves readers in";
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT; PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(database_held_against_readers(path));
  sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_FALSE(database_held_against_readers(path)) << "held after the holder let go";
  EXPECT_FALSE(database_held_against_readers(from_wide(folder + L"\\missing.db")));
  DeleteFileW(to_wide(path).c_str());
}

TEST(EngineBinding, LoadsFromAFolderWithANonAsciiName) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"引擎 目录 ü";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring copy = folder + L"\\tarnel_ime.dll";
  ASSERT_TRUE(CopyFileW(bin_file(L"tarnel_ime.dll").c_str(), copy.c_str(), FALSE));
  const EngineBinding b = bind_engine_library(from_wide(copy));
  EXPECT_TRUE(b.ok()) << b.error();
}

TEST(EngineBinding, TypingEngineIsPublishedByItsLoaderThread) {
  // The stored preference switches the typing engine to traditional output.
  const DWORD one = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Tarnel\\IME", L"ScriptMode", REG_DWORD, &one, sizeof one),
            ERROR_SUCCESS);
  // The prefix is shared with the other Windows tests: the preference goes
  // away however this test ends.
  struct RemoveScriptMode {
    ~RemoveScriptMode() { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Tarnel\\IME", L"ScriptMode"); }
  } remove_script_mode;
  EXPECT_EQ(engine_handle(), nullptr) << "the first call only starts the loader";
  TarnelEngine* h = nullptr;
  for (int i = 0; i < 600 && !h; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h = engine_handle();
  }
  ASSERT_NE(h, nullptr) << "engine not published";
  EXPECT_FALSE(engine_loader_running());
  EXPECT_EQ(typing_session()->script(), 1);
  EXPECT_EQ(typing_session()->to_trad("发"), "發");
  typing_session()->set_script(0);
  EXPECT_EQ(typing_session()->to_trad("发"), "发");
  EXPECT_EQ(engine_handle(), h);

  const auto reply = typing_session()->query("nihao");
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find("你好"), std::string::npos) << *reply;
  EXPECT_EQ(typing_session()->classify_with("vvv", -1), 2);
  EXPECT_EQ(EngineSession(load_ime_dll(), nullptr).classify_with("vvv", -1), std::nullopt);

  // Several UI threads typing on the one handle at once.
  std::vector<std::thread> typists;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t) {
    typists.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (typing_session()->query(i % 2 ? "shi" : "zhongguo")) ++answered;
    });
  }
  for (auto& t : typists) t.join();
  EXPECT_EQ(answered.load(), 200);

  TarnelEngine* mgmt = mgmt_engine_handle();
  ASSERT_NE(mgmt, nullptr);
  EXPECT_NE(mgmt, h);
  EXPECT_EQ(mgmt_engine_handle(), mgmt);
  EXPECT_TRUE(engine_supports_main_edit());
  const auto users = engine_user_list();
  ASSERT_TRUE(users.has_value());
  EXPECT_EQ(users->front(), '[');
  EXPECT_EQ(engine_remove_blacklist(std::string("a\0b", 3)), 0);
}

// A host leaving waits for the held words at most its bound, the wait for
// another thread's call on the same engine included: what is left is the
// worker's.
TEST(EngineBinding, StoringHeldWordsAsTheHostLeavesWaitsForTheEngineOnlyWithinItsBound) {
  TarnelEngine* h = open_engine();
  ASSERT_NE(h, nullptr);
  const EngineSession session(load_ime_dll(), h);
  std::atomic<bool> holding{false};
  std::thread other([&] {
    EngineCallLock inside(h);  // another thread's call that lasts a second
    holding = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  while (!holding) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session.store_held(kLeavingWaitMs), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  other.join();
  EXPECT_EQ(session.store_held(kLeavingWaitMs), 0);
  session.free_engine();
}

// The exports of the DLL itself, bound to the real engine through TARNEL_IME_DLL.
class BridgeExports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dll_ = LoadLibraryW(bin_file(L"tarnel_ime_tsf.dll").c_str());
    ASSERT_NE(dll_, nullptr);
  }
  template <class Fn>
  static Fn fn(const char* name) {
    return exported<Fn>(dll_, name);
  }
  static inline HMODULE dll_ = nullptr;
};

TEST_F(BridgeExports, VersionEchoAndEngineRoundTrip) {
  auto version = fn<const char* (*)()>("tarnel_tsf_version");
  auto echo = fn<char* (*)(const char*)>("tarnel_tsf_echo");
  auto load = fn<TarnelEngine* (*)(const char*)>("tarnel_tsf_load_engine");
  auto query = fn<char* (*)(TarnelEngine*, const char*)>("tarnel_tsf_query");
  auto sentence = fn<char* (*)(TarnelEngine*, const char*)>("tarnel_tsf_smart_sentence");
  auto learn = fn<void (*)(TarnelEngine*, const char*, const char*)>("tarnel_tsf_learn");
  auto free_string = fn<void (*)(char*)>("tarnel_tsf_free_string");
  auto free_engine = fn<void (*)(TarnelEngine*)>("tarnel_tsf_free_engine");
  ASSERT_TRUE(version && echo && load && query && sentence && learn && free_string && free_engine);

  EXPECT_EQ(version(), version());
  EXPECT_STREQ(version(), "tarnelagent_ime 0.2.0 (T3 + ffi bridge to tarnel_ime.dll)");
  EXPECT_EQ(echo(nullptr), nullptr);
  char* e = echo("a\xFF" "b");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::strlen(e), 5u);
  EXPECT_STREQ(e, "a\xEF\xBF\xBD" "b");
  free_string(e);  // released by the engine's free function: both use the process heap
  free_string(nullptr);
  free_engine(nullptr);

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load(nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const std::string db = from_wide(testing::env_value(L"TARNEL_CIKU_DB"));
  TarnelEngine* h = load(db.c_str());
  ASSERT_NE(h, nullptr);
  char* q = query(h, "nihao");
  ASSERT_NE(q, nullptr);
  EXPECT_NE(std::string(q).find("\"word\":\"你好\""), std::string::npos) << q;
  free_string(q);
  char* s = sentence(h, "nihaoshijie");
  ASSERT_NE(s, nullptr);
  free_string(s);
  learn(h, "nihao", "你好");
  free_engine(h);
}

}  // namespace
}  // namespace tarnel
