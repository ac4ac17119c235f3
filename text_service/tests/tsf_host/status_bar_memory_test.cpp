// What the status bar costs the application in memory: activating the text
// service (the bar shown and painted, the engine loaded) grows the host's
// working set by less than 20 MiB. Its own program, so that the bar's first
// paint in the process is the one measured.
#include "status_bar_support.h"

#include <psapi.h>

namespace tsf_host {
namespace {

double working_set_mib() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

TEST(StatusBarMemory, ActivationGrowsTheHostByLessThan20MiB) {
  use_build_engine();
  HostWindow host;
  Driver d;
  ASSERT_TRUE(d.tip);
  settle(2);
  const double before = working_set_mib();
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_NE(status_bar_window(), nullptr);
  settle();  // the bar painted, emoji included
  ASSERT_TRUE(d.wait_for_engine());
  const double after = working_set_mib();
  EXPECT_LT(after - before, 20.0) << "before " << before << " MiB, after " << after << " MiB";
  d.deactivate();
}

}  // namespace
}  // namespace tsf_host
