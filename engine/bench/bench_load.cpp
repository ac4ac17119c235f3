// Load-time benchmark: opens and frees the engine on a dictionary repeatedly and
// prints the median and worst time of tarnel_ime_load. The first load, untimed,
// shows the engine's own lines (the user database among them) once.
//   bench_load <ciku.db> [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "tarnel_ime.h"

namespace {
constexpr const char* kUsage = "bench_load <ciku.db> [rounds, default 50]";
}

int main(int argc, char** argv) {
  const char* dict = bench::dictionary_argument(argc, argv, kUsage);
  const long rounds = bench::count_argument(argc, argv, 2, 50, kUsage);
  if (!dict || rounds == 0) return 2;
  const bench::FreshDataFolder data;
  TarnelEngine* first = tarnel_ime_load(dict, 0);
  if (!first) {
    std::fprintf(stderr, "cannot load %s\n", dict);
    return 1;
  }
  tarnel_ime_free(first);
  std::vector<double> ms;
  {
    const bench::QuietStderr quiet;
    for (long i = 0; i < rounds; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      TarnelEngine* h = tarnel_ime_load(dict, 0);
      const auto t1 = std::chrono::steady_clock::now();
      if (!h) break;
      tarnel_ime_free(h);
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  if (ms.size() != static_cast<size_t>(rounds)) {
    std::fprintf(stderr, "cannot load %s (round %zu)\n", dict, ms.size() + 1);
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("tarnel_ime_load on %s: %ld rounds, median %.3f ms, max %.3f ms\n", dict, rounds, ms[ms.size() / 2],
              ms.back());
  return 0;
}
