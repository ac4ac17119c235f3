// Load-time benchmark: opens and frees the engine on a dictionary repeatedly and
// prints the median and worst time of tarnel_ime_load.
//   bench_load [ciku.db] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tarnel_ime.h"

int main(int argc, char** argv) {
  const char* dict = argc > 1 ? argv[1] : "ciku.db";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    TarnelEngine* h = tarnel_ime_load(dict, 0);
    const auto t1 = std::chrono::steady_clock::now();
    if (!h) {
      std::fprintf(stderr, "cannot load %s\n", dict);
      return 1;
    }
    tarnel_ime_free(h);
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("tarnel_ime_load on %s: %d rounds, median %.3f ms, max %.3f ms\n", dict, rounds, ms[ms.size() / 2],
              ms.back());
  return 0;
}
