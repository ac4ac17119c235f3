// Recognition time per request with the real model, warm: rasterise, tensor,
// one run and the candidate choice, as tarnel_hw does for every request.
//   bench_hw [requests] [threads]   (model folder from TARNEL_HW_DIR or models/ beside the program;
//   threads: the runtime's threads per run, 0 for its default as the program has it)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "inference/recogniser.h"
#include "raster/rasterise.h"

using namespace tarnel::hw;

namespace {

constexpr const char* kUsage =
    "usage: bench_hw [requests, default 200] [runtime threads, default 1; 0 for the runtime's own]\n"
    "  the model folder is TARNEL_HW_DIR, else models/ beside the program\n";

// A count from argv[i]: `fallback` when absent, -1 when not a number of at least `least`.
int count_argument(int argc, char** argv, int i, int fallback, int least) {
  if (argc <= i) return fallback;
  char* end = nullptr;
  const long n = std::strtol(argv[i], &end, 10);
  return end == argv[i] || *end != '\0' || n < least || n > 1000000 ? -1 : static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const int requests = count_argument(argc, argv, 1, 200, 1);
  const int threads = count_argument(argc, argv, 2, 1, 0);
  if (requests < 0 || threads < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto rec = load_recogniser(threads);
  if (!rec.ok()) {
    std::fprintf(stderr, "bench_hw: %s\n", rec.error().c_str());
    return 1;
  }
  // A character-sized request: eight strokes of twenty points each.
  std::vector<Stroke> strokes;
  for (int s = 0; s < 8; ++s) {
    Stroke st;
    for (int i = 0; i < 20; ++i)
      st.push_back({static_cast<float>(20 + s * 25 + 5 * std::sin(i * 0.3)), static_cast<float>(10 + i * 10 + s * 3)});
    strokes.push_back(st);
  }
  auto once = [&] {
    auto canvas = rasterise_strokes(strokes);
    std::vector<float> tensor = canvas_to_tensor(canvas.value(), false);
    return run_inference(*rec.value(), tensor, 8);
  };
  for (int i = 0; i < 10; ++i) once();  // warm up
  std::vector<double> ms;
  // Processor time as well: on a shared machine the wall time also counts the
  // time other processes held the core.
  const std::clock_t cpu0 = std::clock();
  for (int i = 0; i < requests; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = once();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!r.ok()) {
      std::fprintf(stderr, "bench_hw: %s\n", r.error().c_str());
      return 1;
    }
  }
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC / requests;
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("threads %d  requests %d  wall: mean %.2f ms  p50 %.2f ms  p99 %.2f ms  max %.2f ms  processor: %.2f ms\n",
              threads, requests, sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), cpu_ms);
  return 0;
}
