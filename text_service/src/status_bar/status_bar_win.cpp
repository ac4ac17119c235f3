#include "status_bar/status_bar_win.h"

#include <algorithm>
#include <mutex>

#include "common/com_guard_win.h"
#include "panels/palette.h"
#include "panels/popup_window_win.h"

namespace tarnel {
namespace {

struct OwnerSlot {
  std::mutex mutex;
  HANDLE handle = nullptr;
};

OwnerSlot& owner_slot() {
  static OwnerSlot slot;
  return slot;
}

struct FlagsSlot {
  std::mutex mutex;
  std::optional<StatusBarFlags> flags;
};

FlagsSlot& flags_slot() {
  static FlagsSlot slot;
  return slot;
}

// Takes the ownership mutex without waiting; true when this process owns the bar.
bool take_ownership() {
  {
    std::lock_guard<std::mutex> g(owner_slot().mutex);
    if (owner_slot().handle) return true;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kStatusBarOwnerMutex);
  if (!mutex) return false;
  const DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return false;
  }
  std::lock_guard<std::mutex> g(owner_slot().mutex);
  owner_slot().handle = mutex;
  return true;
}

void forget_window(bool hide_first) {
  auto bar = status_bar_handle();
  HWND window = std::exchange(bar->lock()->window, nullptr);
  hide_and_close(window, hide_first, CloseHow::Send);
  bar->lock()->visible = false;
  release_status_bar_owner();
}

}  // namespace

SharedCell<StatusBarState> status_bar_handle() {
  static const SharedCell<StatusBarState> state = make_cell<StatusBarState>();
  return state;
}

void bind_status_bar_flags(SharedCell<bool> chinese_mode, SharedCell<bool> pending_mode_change,
                           SharedCell<bool> chinese_punct) {
  std::lock_guard<std::mutex> g(flags_slot().mutex);
  if (flags_slot().flags) return;  // the first text service of the process wins
  flags_slot().flags =
      StatusBarFlags{std::move(chinese_mode), std::move(pending_mode_change), std::move(chinese_punct)};
}

std::optional<StatusBarFlags> bound_status_bar_flags() {
  std::lock_guard<std::mutex> g(flags_slot().mutex);
  return flags_slot().flags;
}

int status_bar_width() { return kStatusBarBaseWidth; }

namespace {

// The modes the bar draws.
void store_modes(StatusBarState& s, bool chinese, bool chinese_punct, std::int32_t script_mode) {
  s.chinese = chinese;
  s.chinese_punct = chinese_punct;
  s.script_mode = script_mode;
}

}  // namespace

void show_status_bar(const SharedCell<StatusBarState>& bar, bool chinese, bool chinese_punct,
                     std::int32_t script_mode) {
  HWND window = nullptr;
  store_modes(*bar->lock(), chinese, chinese_punct, script_mode);
  if (!take_ownership()) return;
  {
    auto g = bar->lock();
    if (g->window && !IsWindow(g->window)) g->window = nullptr;
    window = g->window;
  }
  if (!window) {
    if (!ensure_popup_class(kStatusBarClass, guarded_wnd_proc<status_bar_wnd_proc>)) return;
    window = create_popup(kStatusBarClass, kStatusBarTitle, status_bar_width(), kStatusBarHeight);
    if (!window) return;
    bar->lock()->window = window;
  }
  const int width = status_bar_width();
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  auto [x, y] = bar->get().saved_pos.value_or(std::pair<int, int>{screen - width - 24, 40});
  x = std::clamp(x, 0, std::max(0, screen - width));
  show_popup_at(window, x, y, width, kStatusBarHeight);
  set_rounded_region(window, width, kStatusBarHeight, 16);
  InvalidateRect(window, nullptr, TRUE);
  bar->lock()->visible = true;
}

void update_status_bar(const SharedCell<StatusBarState>& bar, bool chinese, bool chinese_punct,
                       std::int32_t script_mode) {
  HWND window = nullptr;
  {
    auto g = bar->lock();
    store_modes(*g, chinese, chinese_punct, script_mode);
    if (g->visible) window = g->window;
  }
  if (window) InvalidateRect(window, nullptr, TRUE);
}

void hide_status_bar() { forget_window(true); }

void close_status_bar() { forget_window(false); }

void release_status_bar_owner() {
  HANDLE mutex = nullptr;
  {
    std::lock_guard<std::mutex> g(owner_slot().mutex);
    mutex = std::exchange(owner_slot().handle, nullptr);
  }
  if (!mutex) return;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

bool owns_status_bar() {
  std::lock_guard<std::mutex> g(owner_slot().mutex);
  return owner_slot().handle != nullptr;
}

LRESULT CALLBACK status_bar_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT: {
      // Plain background until the bar's own painting lands.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      const Rgb bg = palette::kBackground;
      HBRUSH brush = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return popup_default_proc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
