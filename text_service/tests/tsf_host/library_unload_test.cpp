// Windows that stay open after the text service is deactivated run code of
// the library: while one exists DllCanUnloadNow answers S_FALSE, so a host
// that frees unused libraries (CoFreeUnusedLibraries) keeps it loaded. A class
// of such a window left registered by an earlier load is registered again.
// The handwriting panel types for the service and goes with it.
#include "status_bar_support.h"

#include <tlhelp32.h>

namespace tsf_host {
namespace {

using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();

struct LeftOpen {
  const char* name;
  const wchar_t* class_name;
  void (*open)(HWND bar);
  bool outlives_service;
};

const LeftOpen kWindows[] = {
    {"handwriting panel", L"TarnelHwPanel", [](HWND bar) { click_bar(bar, slot_centre(4)); }, false},
    {"user dictionary", L"TarnelUserDict", [](HWND bar) { click_bar(bar, slot_centre(5)); }, true},
    {"About", L"TarnelAboutWin",
     [](HWND bar) {  // the ninth menu item is "关于"
       choose_from_menu(bar, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN,
                              VK_RETURN});
     },
     true},
};

// Opens the window from the status bar of an activated text service.
HWND open_from_bar(Driver& d, const LeftOpen& w) {
  if (d.activate() != S_OK || !d.wait_for_engine()) return nullptr;
  HWND bar = status_bar_window();
  if (!bar) return nullptr;
  settle();
  w.open(bar);
  HWND window = nullptr;
  wait_for([&] { return (window = visible_window_of_class(w.class_name)) != nullptr; }, 5000);
  return window;
}

// The text service is deactivated and released: no COM object of the library is left.
void release(Driver& d) {
  d.deactivate();
  d.tip = nullptr;
  settle();
}

int g_stale_messages = 0;

LRESULT CALLBACK stale_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ++g_stale_messages;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// As an earlier load of the library leaves the class: registered on the host
// program, with a window procedure that is no longer mapped.
void leave_stale_class(const wchar_t* class_name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = stale_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  RegisterClassExW(&wc);
}

TEST(LibraryUnload, AWindowLeftOpenKeepsTheLibraryLoaded) {
  use_build_engine();
  HostWindow host;
  for (const LeftOpen& w : kWindows) {
    SCOPED_TRACE(w.name);
    leave_stale_class(w.class_name);
    g_stale_messages = 0;
    Driver d;
    ASSERT_TRUE(d.tip);
    const auto can_unload =
        reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(d.library(), "DllCanUnloadNow")));
    ASSERT_TRUE(can_unload);
    HWND window = open_from_bar(d, w);
    release(d);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(g_stale_messages, 0) << "the stale class was registered again";
    if (!w.outlives_service) {
      EXPECT_FALSE(IsWindow(window)) << "closed with the service that opened it";
      EXPECT_EQ(can_unload(), S_OK);
      continue;
    }
    EXPECT_EQ(can_unload(), S_FALSE);
    SendMessageW(window, WM_CLOSE, 0, 0);
    settle();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(can_unload(), S_OK);
  }
}

// The candidate window is closed by deactivation, not left open: it is gone
// when Deactivate returns, before the host's message loop runs again, so a
// host that frees the library at once leaves no window behind.
TEST(LibraryUnload, DeactivationDestroysTheCandidateWindowAtOnce) {
  use_build_engine();
  HostWindow host;
  Driver d;
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
  d.type("ni");
  HWND window = visible_candidate_window();
  ASSERT_NE(window, nullptr);
  d.deactivate();
  EXPECT_FALSE(IsWindow(window));
  d.tip = nullptr;
  settle();
}

// Recogniser programs started by this process and still running.
int recogniser_children() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    count += entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"tarnel_hw.exe") == 0;
  CloseHandle(snapshot);
  return count;
}

// The recogniser child runs code of the library's making for as long as it
// lives: it ends with the panel, which closes with its service, so that a
// library unloaded then leaves no tarnel_hw.exe behind.
TEST(LibraryUnload, NoRecogniserIsLeftOnceThePanelClosesAndTheLibraryUnloads) {
  use_build_engine();
  SetEnvironmentVariableW(L"TARNEL_HW_ENGINE", nullptr);
  HostWindow host;
  Driver d;
  ASSERT_TRUE(d.tip);
  const auto can_unload =
      reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(d.library(), "DllCanUnloadNow")));
  HWND panel = open_from_bar(d, kWindows[0]);
  ASSERT_NE(panel, nullptr);
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 120));
  SendMessageW(panel, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(220, 120));
  SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(220, 120));
  SendMessageW(panel, WM_TIMER, 1, 0);
  ASSERT_TRUE(wait_for([] { return recogniser_children() == 1; }, 20000)) << recogniser_children();
  release(d);
  EXPECT_FALSE(IsWindow(panel));
  // A recognition still running holds the library until it has ended.
  EXPECT_TRUE(wait_for([&] { return can_unload() == S_OK; }, 5000));
  EXPECT_TRUE(wait_for([] { return recogniser_children() == 0; }, 2000)) << recogniser_children();
}

}  // namespace
}  // namespace tsf_host
