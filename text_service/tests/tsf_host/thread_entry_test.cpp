// Exceptions that leave the work of the library's own threads (the engine
// loader, the feedback package) end neither the host application nor typing:
// each is stopped at its thread's entry and logged.
#include <stdexcept>

#include "feedback/feedback_win.h"
#include "status_bar_support.h"

namespace tsf_host {
namespace {

// The thread the test runs on, whose calls the fakes below let through.
DWORD g_host_thread = 0;

// The registry read of the loader (the stored script preference) fails with a
// C++ exception; the host's own thread reads as usual.
LSTATUS WINAPI throwing_reg_open_key(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM access, PHKEY out) {
  if (GetCurrentThreadId() != g_host_thread) throw std::runtime_error("registry unreadable");
  return RegOpenKeyExW(key, sub_key, options, access, out);
}

TEST(EngineLoader, AnExceptionOnItsThreadIsStoppedThereAndLogged) {
  use_build_engine();
  reset_dll_log();
  g_host_thread = GetCurrentThreadId();
  Driver d;
  ASSERT_TRUE(d.tip);
  patch_import(d.library(), "advapi32.dll", "RegOpenKeyExW", reinterpret_cast<void*>(&throwing_reg_open_key));
  ASSERT_EQ(d.activate(), S_OK);
  // The loader ends as a failed load: letters then go on to the application.
  bool released = false;
  for (int waited = 0; waited < 20000 && !released; waited += 50) {
    released = !d.press('N').claimed;
    Sleep(50);
  }
  EXPECT_TRUE(released);
  EXPECT_TRUE(log_has("[tarnel_tsf] engine loader ended by an exception: registry unreadable"));
  EXPECT_TRUE(d.press('1').eaten);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// Facts about the machine cannot be read on the package's thread.
void WINAPI throwing_get_system_info(LPSYSTEM_INFO info) {
  if (GetCurrentThreadId() != g_host_thread) throw std::runtime_error("no system facts");
  GetSystemInfo(info);
}

TEST(FeedbackThread, AnExceptionOnItIsStoppedThereAndLogged) {
  reset_dll_log();
  g_host_thread = GetCurrentThreadId();
  // This program's own copy of the package code starts the thread.
  patch_import(GetModuleHandleW(nullptr), "kernel32.dll", "GetSystemInfo",
               reinterpret_cast<void*>(&throwing_get_system_info));
  tarnel::start_feedback_package();
  const std::string line = "[feedback] package ended by an exception: no system facts";
  for (int waited = 0; waited < 10000 && !log_has(line); waited += 50) Sleep(50);
  EXPECT_TRUE(log_has(line));
  EXPECT_FALSE(log_has("build done"));
}

}  // namespace
}  // namespace tsf_host
