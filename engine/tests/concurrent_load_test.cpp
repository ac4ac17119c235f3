// Engines loading at the same moment beside a writable dictionary, as when
// several applications start together: every one of them finds the user's
// words, and the user database beside the dictionary keeps them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"

using namespace tarnel::test;

TEST(ConcurrentLoads, EveryEngineLoadedAtOnceOffersTheLearnedWord) {
  TempDir dir;
  TempDir elsewhere;  // where a load that took the folder for read-only would go
  ScopedEnv no_data("TARNEL_IME_DATA", nullptr);
  ScopedEnv local("LOCALAPPDATA", elsewhere.str().c_str());
  ScopedEnv profile("USERPROFILE", elsewhere.str().c_str());
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  const std::string dict = dir.str("ciku.db");

  testing::internal::CaptureStderr();
  TarnelEngine* first = tarnel_ime_load(dict.c_str(), 0);
  ASSERT_NE(first, nullptr);
  tarnel_ime_learn(first, "nihao", "拟好");
  tarnel_ime_free(first);

  constexpr int kEngines = 8;
  constexpr int kRounds = 12;
  int missing = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    std::vector<std::string> answers(kEngines);
    std::vector<std::thread> loaders;
    for (int i = 0; i < kEngines; ++i)
      loaders.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kEngines) std::this_thread::yield();
        TarnelEngine* h = tarnel_ime_load(dict.c_str(), 0);
        answers[static_cast<size_t>(i)] = take(tarnel_ime_query(h, "nihao"));
        tarnel_ime_free(h);
      });
    for (auto& t : loaders) t.join();
    for (const std::string& a : answers) missing += a.find("拟好") == std::string::npos;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing, 0) << missing << " of " << kEngines * kRounds << " loads did not offer the learned word";
  EXPECT_EQ(query_column(dir.path() / "ciku.user.db", "SELECT value FROM user_word WHERE key='nihao'"),
            std::vector<std::string>{"拟好"});
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}
