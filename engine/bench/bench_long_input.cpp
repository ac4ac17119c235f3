// Decodes long inputs (1k, 10k and 100k letters) with tarnel_ime_decode and
// reports the time (wall and processor) and the peak of heap memory held during
// each call, to show how both grow with the input. The processor time is the
// figure on a shared machine: the wall time also counts the other work's turns.
//   bench_long_input <ciku.db> [largest]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnel_ime.h"

// Every C++ allocation of the process (the engine is linked in statically) is
// counted, so the peak covers the decoder's lattice and candidate lists.
namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

struct Header {
  size_t size;
  size_t pad;  // keeps the payload 16-byte aligned
};

void* counted_alloc(size_t n) {
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + n));
  if (!h) throw std::bad_alloc();
  h->size = n;
  const size_t live = g_live.fetch_add(n) + n;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return h + 1;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  Header* h = static_cast<Header*>(p) - 1;
  g_live.fetch_sub(h->size);
  std::free(h);
}

}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace {

struct Kind {
  const char* name;
  const char* cycle;  // repeated until the input is long enough
};

// The first `letters` letters of the cycle repeated.
std::string input_of(const char* cycle, size_t letters) {
  std::string out;
  out.reserve(letters);
  const std::string unit = cycle;
  while (out.size() < letters) out += unit.substr(0, std::min(unit.size(), letters - out.size()));
  return out;
}

constexpr const char* kUsage = "bench_long_input <ciku.db> [largest input in letters, default 100000]";

}  // namespace

int main(int argc, char** argv) {
  const char* path = bench::dictionary_argument(argc, argv, kUsage);
  const long largest_wanted = bench::count_argument(argc, argv, 2, 100000, kUsage);
  if (!path || largest_wanted == 0) return 2;
  const auto largest = static_cast<size_t>(largest_wanted);
  const bench::FreshDataFolder data;
  TarnelEngine* h = tarnel_ime_load(path, 0);
  if (!h) {
    std::fprintf(stderr, "cannot load %s\n", path);
    return 1;
  }
  // Cycles of whole syllables, so that every length still segments exactly
  // where the cut falls on a syllable end.
  const std::vector<Kind> kinds = {
      {"full", "woshizhongguorenwoaiwodejiarenjintiantianqizhenhao"},
      {"initials", "wszgrwawdjrjttqzhwmyqqkdybhwmz"},
      {"mixed", "woshizgrwoaiwdjrjttianqizhenha"},
  };
  std::printf("%-9s %8s %10s %10s %12s %9s  %s\n", "kind", "letters", "ms", "cpu ms", "peak KiB", "KiB/1k",
              "start of the sentence");
  for (const Kind& kind : kinds) {
    for (size_t letters = 1000; letters <= largest; letters *= 10) {
      const std::string in = input_of(kind.cycle, letters);
      const size_t before = g_live.load();
      g_peak.store(before);
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpu_start = std::clock();
      char* json = tarnel_ime_decode(h, in.c_str(), 1);
      const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const double peak_kib = static_cast<double>(g_peak.load() - before) / 1024.0;
      const std::string reply = json ? json : "<null>";
      tarnel_ime_free_string(json);
      const size_t at = reply.find("\"sentence\":\"");
      const std::string head = at == std::string::npos ? reply.substr(0, 40) : reply.substr(at + 12, 30);
      std::printf("%-9s %8zu %10.1f %10.1f %12.0f %9.1f  %s\n", kind.name, letters, ms, cpu_ms, peak_kib,
                  peak_kib / (static_cast<double>(letters) / 1000.0), head.c_str());
      std::fflush(stdout);
    }
  }
  tarnel_ime_free(h);
  return 0;
}
