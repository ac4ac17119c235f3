// Time of the letters and of the key that commits (Space on typed pinyin) in the
// test host, with the real text service and engine: the query (and, for a phrase
// the dictionary has no word for, the sentence decoder), the learning of the
// chosen word and the commit's edit session, as TSF would run them on the
// application's thread; the first letter after each commit is counted again on
// a line of its own ("first": a store of what was learned may run then). Then letters 21-60 of clauses that no word covers,
// typed on without a commit (the decoder on every key). Wine counts a
// thread's CPU time in 10 ms steps: bench_candidates gives the candidate
// code's CPU time natively.
//   bench_commit_key <ciku.db> [commits, default 750] [lock]
// Learning goes to a fresh temporary user-data folder, removed afterwards. With
// "lock", another program (engine_db_writer beside this one) holds the user
// database in a write transaction for the first 7 seconds of typing, as the
// sqlite3 shell or a database browser does while editing; the keys pressed
// meanwhile are counted on lines of their own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "host_driver.h"
#include "user_db_lock.h"

namespace {

constexpr const char* kUsage = "usage: bench_commit_key <ciku.db> [commits, default 750] [lock]\n";
constexpr int kLockSeconds = 7;

// Common words, and phrases that no dictionary row holds, typed in turn.
constexpr const char* kPinyin[] = {"nihao",   "women",   "zhongguo", "shijie", "jintian", "mingtian", "pengyou",
                                   "xuexi",   "gongzuo", "shenghuo", "dianhua", "diannao", "wenti",    "shijian",
                                   "kaishi",  "jieshu",  "xiexie",   "duibuqi", "meiyou",  "keyi",
                                   "jintiantianqibucuo", "womenyiqiquchifan", "zhegewentihenjiandan"};

// Clauses of 60 letters and more that no dictionary row holds.
constexpr const char* kLongClauses[] = {
    "jintiantianqibucuowomenyiqiquchifanranhouqukandianyingba",
    "zhegewentihenjiandandanshiwomenhaishiyaorenzhendekaolvyixia",
    "mingtianzaoshangbadianzaigongsimenkoujianmianbuyaochidaole",
    "tashuozhebenshuhenyouyisiwoxiangjiegeilaikankanhaobuhao",
};
constexpr std::size_t kLongFrom = 20;  // letters before this are not counted
constexpr std::size_t kLongTo = 60;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string dict = argv[1];
  const std::wstring dict_path =
      dict.starts_with("/") ? tsf_host::wine_path(dict) : std::filesystem::path(dict).wstring();
  if (!std::filesystem::is_regular_file(dict_path)) {
    std::fprintf(stderr, "no dictionary at %s\n%s", argv[1], kUsage);
    return 2;
  }
  const long commits = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 750;
  const bool locked = argc > 3 && std::strcmp(argv[3], "lock") == 0;
  if (commits <= 0 || (argc > 3 && !locked) || argc > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  if (!tsf_host::in_self_child()) {
    const bench::FreshDataFolder user_folder;  // removed once the child and its engine have ended
    return tsf_host::run_self_as_child();
  }
  tsf_host::set_env(L"TARNEL_IME_DLL", tsf_host::exe_dir() + L"\\tarnel_ime.dll");
  tsf_host::set_env(L"TARNEL_CIKU_DB", dict_path);
  std::vector<double> ms;
  std::vector<double> letter_ms;
  std::vector<double> first_ms;     // the first letter after a commit, when a store may be under way
  std::vector<double> long_ms;      // letters 21-60 of a clause no word covers
  std::vector<double> locked_ms, locked_letter_ms;
  tsf_host::UserDbLock lock(kLockSeconds);
  {
    tsf_host::Driver d;
    if (!d.tip || d.activate() != S_OK || !d.wait_for_engine()) {
      std::fprintf(stderr, "the text service or its engine did not load\n");
      return 1;
    }
    if (locked) {
      const auto data = _wgetenv(L"TARNEL_IME_DATA");
      const std::wstring user_db = std::wstring(data ? data : L".") + L"\\" +
                                   std::filesystem::path(dict_path).stem().wstring() + L".user.db";
      if (!lock.start(user_db)) {
        std::fprintf(stderr, "the user database could not be locked\n");
        return 1;
      }
    }
    for (long i = 0; i < commits; ++i) {
      const size_t before = d.text().size();
      const char* word = kPinyin[static_cast<size_t>(i) % std::size(kPinyin)];
      for (const char* p = word; *p; ++p) {
        const bool during_lock = lock.held_now();
        const auto typed = std::chrono::steady_clock::now();
        d.press(static_cast<WORD>(*p - 'a' + 'A'));
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count();
        (during_lock ? locked_letter_ms : letter_ms).push_back(took);
        if (p == word && i > 0 && !during_lock) first_ms.push_back(took);
      }
      const bool during_lock = lock.held_now();
      const auto start = std::chrono::steady_clock::now();
      d.press(VK_SPACE);
      (during_lock ? locked_ms : ms)
          .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (d.text().size() <= before) {
        std::fprintf(stderr, "Space committed nothing at commit %ld\n", i);
        return 1;
      }
      tsf_host::Driver::pump();
    }
    for (long round = 0; round < commits / 10; ++round) {
      const std::string clause = kLongClauses[static_cast<size_t>(round) % std::size(kLongClauses)];
      for (std::size_t i = 0; i < clause.size() && i < kLongTo; ++i) {
        const auto typed = std::chrono::steady_clock::now();
        d.press(static_cast<WORD>(clause[i] - 'a' + 'A'));
        if (i < kLongFrom) continue;
        long_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - typed).count());
      }
      d.press(VK_ESCAPE);
      tsf_host::Driver::pump();
    }
    d.deactivate();
  }
  std::printf("%8s %8s %9s %9s %9s %9s %9s\n", "key", "presses", "p50 ms", "p90 ms", "p99 ms", "max ms", ">16 ms");
  for (const auto& [name, times] :
       {std::pair{"letter", &letter_ms}, std::pair{"first", &first_ms}, std::pair{"Space", &ms},
        std::pair{"long", &long_ms},
        std::pair{"letter*", &locked_letter_ms}, std::pair{"Space*", &locked_ms}}) {
    if (times->empty()) continue;
    const long slow = std::count_if(times->begin(), times->end(), [](double m) { return m > 16.0; });
    std::printf("%8s %8zu %9.3f %9.3f %9.3f %9.3f %9ld\n", name, times->size(), bench::percentile(*times, 0.5),
                bench::percentile(*times, 0.9), bench::percentile(*times, 0.99), *std::max_element(times->begin(), times->end()),
                slow);
  }
  if (locked) std::printf("*: the keys pressed while another program held the user database locked\n");
  return 0;
}
