// The status bar's cost as an application meets it, through the real text
// service in the test host: activation (time and the process's memory before
// and after, the bar painted), then CapsLock presses, each switching the mode
// and repainting the bar (p50, p99, max per press, messages delivered).
//   bench_status_bar [presses]
// Needs a display; run from the build's bin folder (or anywhere: the text
// service and engine are taken from beside the program), with the dictionary
// in TARNEL_TEST_DATA or beside bin/ as the build leaves it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host_driver.h"

#include <psapi.h>

namespace {

using Clock = std::chrono::steady_clock;

// The engine and dictionary of this build.
void use_build_engine() {
  const std::wstring bin = tsf_host::exe_dir();
  const char* data = std::getenv("TARNEL_TEST_DATA");
  const std::wstring ciku =
      data ? tsf_host::wine_path(data) + L"\\ciku.db" : bin.substr(0, bin.find_last_of(L"\\/")) + L"\\ciku.db";
  tsf_host::set_env(L"TARNEL_IME_DLL", bin + L"\\tarnel_ime.dll");
  tsf_host::set_env(L"TARNEL_CIKU_DB", ciku);
}

// The working set in MiB (Wine answers 0 for the private bytes).
double memory_now() {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return static_cast<double>(pmc.WorkingSetSize) / (1024.0 * 1024.0);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
  if (presses < 1) {
    std::fprintf(stderr, "usage: bench_status_bar [presses]   (presses: a positive number, default 200)\n");
    return 2;
  }
  if (!tsf_host::in_self_child()) {
    const bench::FreshDataFolder user_folder;  // removed once the child and its engine have ended
    return tsf_host::run_self_as_child();
  }
  use_build_engine();
  tsf_host::Driver d;
  if (!d.tip) {
    std::fprintf(stderr, "bench_status_bar: tarnel_ime_tsf.dll not found or not loadable beside the program\n");
    return 1;
  }
  HWND host = CreateWindowExW(0, L"EDIT", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 420, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
  SetForegroundWindow(host);
  SetFocus(host);
  tsf_host::Driver::pump();

  const double before = memory_now();
  auto start = Clock::now();
  if (FAILED(d.activate())) {
    std::fprintf(stderr, "bench_status_bar: activation failed\n");
    return 1;
  }
  tsf_host::Driver::pump();  // the bar's first paint
  const double activation_ms = ms_since(start);
  const double after = memory_now();
  const bool engine = d.wait_for_engine();

  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(presses));
  for (int i = 0; i < presses; ++i) {
    start = Clock::now();
    d.press(VK_CAPITAL);  // the press and the repaint it causes
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  const double end = memory_now();
  d.deactivate();
  tsf_host::Driver::pump();
  DestroyWindow(host);

  std::printf("activation: %.1f ms (status bar painted)%s\n", activation_ms, engine ? "" : "; engine not loaded");
  std::printf("working set: before activation %.1f MiB, after %.1f MiB (+%.1f), after the presses %.1f MiB\n",
              before, after, after - before, end);
  std::printf("CapsLock, %d presses: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", presses, bench::percentile(times, 0.5),
              bench::percentile(times, 0.99), times.back());
  return 0;
}
