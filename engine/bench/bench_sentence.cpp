// Times tarnel_ime_smart_sentence on inputs of 10, 20 and 30 letters, full
// syllables and initials, over a real dictionary.
//   bench_sentence <ciku.db> [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnel_ime.h"

namespace {

// kind only labels the output row; letters go to the engine as typed.
struct Input {
  const char* kind;
  std::string letters;
};

// Milliseconds from since to now on the monotonic clock.
double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

constexpr const char* kUsage = "bench_sentence <ciku.db> [rounds, default 200]";

}  // namespace

int main(int argc, char** argv) {
  const char* path = bench::dictionary_argument(argc, argv, kUsage);
  const long rounds = bench::count_argument(argc, argv, 2, 200, kUsage);
  if (!path || rounds == 0) return 2;
  const bench::FreshDataFolder data;
  TarnelEngine* h = tarnel_ime_load(path, 0);
  if (!h) {
    std::fprintf(stderr, "cannot load %s\n", path);
    return 1;
  }
  // Three kinds, each at 10, 20 and 30 letters; for example taiyangchu is 10 letters.
  const std::vector<Input> inputs = {
      {"full", "taiyangchu"},
      {"full", "jintiantianqizhenhao"},
      {"full", "woshizhongguorenwoaiwodejiaren"},
      {"initials", "wszgrwawdj"},
      {"initials", "wszgrwawdjrjttqzhwmy"},
      {"initials", "wszgrwawdjrjttqzhwmyqqkdybhwmz"},
      {"mixed", "woshizgrwo"},
      {"mixed", "woshizgrwoaiwdjrjtti"},
      {"mixed", "woshizgrwoaiwdjrjttianqizhenha"},
  };
  std::printf("%-9s %7s %10s %10s  %s\n", "kind", "letters", "mean ms", "max ms", "sentence");
  for (const Input& in : inputs) {
    // One untimed call per input keeps any first-call cost out of the mean, and its result is the
    // sentence printed beside the timings.
    char* warm = tarnel_ime_smart_sentence(h, in.letters.c_str());
    const std::string sentence = warm ? warm : "<null>";
    tarnel_ime_free_string(warm);
    double total = 0, worst = 0;
    for (int i = 0; i < rounds; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // Only the call and the freeing of its string fall inside the timed span.
      tarnel_ime_free_string(tarnel_ime_smart_sentence(h, in.letters.c_str()));
      const double ms = elapsed_ms(start);
      total += ms;
      worst = std::max(worst, ms);
    }
    // rounds is at least 1 after the argument check at the top of main, so the mean never divides
    // by zero.
    std::printf("%-9s %7zu %10.3f %10.3f  %s\n", in.kind, in.letters.size(), total / rounds, worst, sentence.c_str());
  }
  tarnel_ime_free(h);
  return 0;
}
