// CPU time of the text service's candidate code (query, classification, and
// the decoder's sentence when no word covers the letters) on every prefix of
// long clauses that no word covers, with the real engine and dictionary, as
// the keystroke road asks for each letter typed.
//   bench_candidates <ciku.db> [rounds, default 20]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "keystroke/candidate_fetch.h"
#include "tarnel_ime.h"

namespace {

// Usage text given to both argument helpers, which check the dictionary path and the round count.
constexpr const char* kUsage = "bench_candidates <ciku.db> [rounds, default 20]";

constexpr const char* kClauses[] = {
    "jintiantianqibucuowomenyiqiquchifanranhouqukandianyingba",
    "zhegewentihenjiandandanshiwomenhaishiyaorenzhendekaolvyixia",
    "mingtianzaoshangbadianzaigongsimenkoujianmianbuyaochidaole",
    "tashuozhebenshuhenyouyisiwoxiangjiegeilaikankanhaobuhao",
    "woxihuanzhongguocaidanshiwodepengyougengxihuanchixicanba",
};

// Counts CPU time of the calling thread only, so time spent waiting or on other threads is left
// out. The result is seconds times 1000 plus nanoseconds divided by a million: 2 s and 500000 ns
// give 2000.5 ms.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Copies the engine's reply, then returns the buffer through tarnel_ime_free_string. A null reply
// becomes nullopt and nothing is freed.
std::optional<std::string> taken(char* s) {
  if (!s) return std::nullopt;
  std::string out = s;
  tarnel_ime_free_string(s);
  return out;
}

// The engine's C interface, as the text service reaches it.
class LinkedEngine : public tarnel::keys::TypingEngine {
 public:
  // The handle is borrowed, not owned: main frees it after the last round.
  explicit LinkedEngine(TarnelEngine* h) : h_(h) {}
  bool ready() override { return h_ != nullptr; }
  std::optional<std::string> query(const std::string& letters) override {
    return taken(tarnel_ime_query(h_, letters.c_str()));
  }
  std::optional<std::string> sentence(const std::string& letters) override {
    return taken(tarnel_ime_smart_sentence(h_, letters.c_str()));
  }
  std::optional<std::string> reading(const std::string& word) override {
    return taken(tarnel_ime_pinyin_for(h_, word.c_str()));
  }
  std::optional<int> classify(const std::string& letters) override {
    return tarnel_ime_classify_with(h_, letters.c_str(), -1);
  }
  // Learning does nothing and to_trad returns the text unchanged, so every round meets the same
  // engine and times no conversion.
  void learn(const std::string&, const std::string&) override {}
  std::string to_trad(const std::string& text) override { return text; }

 private:
  TarnelEngine* h_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* dict = bench::dictionary_argument(argc, argv, kUsage);
  if (!dict) return 2;
  const long rounds = bench::count_argument(argc, argv, 2, 20, kUsage);
  // Bad arguments exit with 2; an engine that fails to load exits with 1.
  if (rounds <= 0) return 2;
  const bench::FreshDataFolder user_folder;
  TarnelEngine* h = nullptr;
  {
    bench::QuietStderr quiet;
    h = tarnel_ime_load(dict, 1);
  }
  if (!h) {
    std::fprintf(stderr, "the engine did not load %s\n", dict);
    return 1;
  }
  LinkedEngine engine(h);
  std::vector<double> short_ms, long_ms;  // prefixes of 1-20 letters, of 21-60
  for (long r = 0; r < rounds; ++r) {
    // Each clause is copied into a std::string so that substr can cut its prefixes.
    for (const std::string clause : kClauses) {
      // One call per letter typed: n runs from 1 to the clause length or 60, whichever is smaller.
      for (std::size_t n = 1; n <= clause.size() && n <= 60; ++n) {
        // Only the fetch sits between the two clock reads; choosing the bucket and pushing the
        // time come after the second read.
        const double start = thread_cpu_ms();
        tarnel::keys::fetch_candidates(clause.substr(0, n), engine);
        (n > 20 ? long_ms : short_ms).push_back(thread_cpu_ms() - start);
      }
    }
  }
  // The engine is freed before the report, since the report reads only the collected times.
  tarnel_ime_free(h);
  std::printf("%12s %8s %9s %9s %9s\n", "letters", "calls", "p50 ms", "p99 ms", "max ms");
  for (const auto& [name, times] : {std::pair{"1-20", &short_ms}, std::pair{"21-60", &long_ms}})
    std::printf("%12s %8zu %9.3f %9.3f %9.3f\n", name, times->size(), bench::percentile(*times, 0.5),
                bench::percentile(*times, 0.99), *std::max_element(times->begin(), times->end()));
  return 0;
}
