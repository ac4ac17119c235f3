/*
 * Runs the status bar window for the process. show_status_bar takes the cross-process ownership
 * mutex, creates or reuses the popup, reloads the plug-in buttons and places the bar at the last
 * drag position or a default, clamped into the work area. Process-wide cells hold the bar state,
 * the plug-in list, the click actions and the press in progress. The window procedure paints from
 * these cells and passes mouse messages through the statusbar press functions. It moves the bar
 * while dragging and, on a click, runs the matching entry of the table given to
 * set_status_bar_actions. Hide and close drop the window and give the ownership mutex back.
 */
#include "status_bar/status_bar_win.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "common/com_guard_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "panels/popup_window_win.h"
#include "plugins/plugin_list.h"
#include "plugins/plugins_win.h"
#include "status_bar/status_bar_paint_win.h"
#include "status_bar/status_bar_press.h"

namespace tarnel {
namespace {

using statusbar::Point;

// Holds the named mutex's handle while this process owns the bar; the std::mutex guards that
// handle between threads.
struct OwnerSlot {
  std::mutex mutex;
  HANDLE handle = nullptr;
};

OwnerSlot& owner_slot() {
  static OwnerSlot slot;
  return slot;
}

// Empty until the first show; each show replaces it with the plug-in buttons then loaded.
Cell<std::optional<std::vector<PluginSpec>>>& plugin_buttons_cell() {
  static Cell<std::optional<std::vector<PluginSpec>>> cell;
  return cell;
}

Cell<StatusBarActions>& actions_cell() {
  static Cell<StatusBarActions> cell;
  return cell;
}

// The one press in progress, shared by the mouse handlers and WM_SETCURSOR.
Cell<statusbar::Press>& press_cell() {
  static Cell<statusbar::Press> cell;
  return cell;
}

// The bar's hand and four-way arrow. A system cursor loaded shared stays in
// the process for good; these copies are the bar's own and go with its
// window, so that hiding the bar (deactivation) gives back what it took.
class BarCursors {
 public:
  HCURSOR hand() { return load(hand_, IDC_HAND); }
  HCURSOR size_all() { return load(size_all_, IDC_SIZEALL); }

  // The arrow takes the place of a copy still showing, then both go.
  void release() {
    std::lock_guard<std::mutex> g(mutex_);
    const HCURSOR shown = GetCursor();
    for (HCURSOR* c : {&hand_, &size_all_}) {
      if (!*c) continue;
      if (shown == *c) SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
      DestroyCursor(std::exchange(*c, nullptr));
    }
  }

 private:
  HCURSOR load(HCURSOR& slot, LPCWSTR id) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!slot) slot = static_cast<HCURSOR>(LoadImageW(nullptr, id, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
    return slot;
  }

  std::mutex mutex_;
  HCURSOR hand_ = nullptr;
  HCURSOR size_all_ = nullptr;
};

BarCursors& bar_cursors() {
  static BarCursors cursors;
  return cursors;
}

// Takes the ownership mutex without waiting; true when this process owns the bar.
bool take_ownership() {
  {
    std::lock_guard<std::mutex> g(owner_slot().mutex);
    // Already the owner: no second handle to the named mutex is opened.
    if (owner_slot().handle) return true;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kStatusBarOwnerMutex);
  if (!mutex) return false;
  const DWORD wait = WaitForSingleObject(mutex, 0);
  // WAIT_ABANDONED still hands over the mutex, left by an owner that ended without releasing it; a
  // timeout means another process shows the bar.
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
  // Ownership goes back only after the window is closed.
  release_status_bar_owner();
}

// The modes the bar draws.
void store_modes(StatusBarState& s, bool chinese, bool chinese_punct, std::int32_t script_mode) {
  s.chinese = chinese;
  s.chinese_punct = chinese_punct;
  s.script_mode = script_mode;
}

Point cursor_pos() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

void on_button_down(HWND hwnd, LPARAM lparam) {
  // The sign is kept for an x left of the bar; hit_test only needs the horizontal position.
  const int x = static_cast<short>(LOWORD(lparam));
  const statusbar::Target target = statusbar::hit_test(x, status_bar_width());
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  // Screen coordinates, not lparam's client ones: the window moves during the drag, so client
  // coordinates would shift with it.
  const Point cursor = cursor_pos();
  press_cell().set(statusbar::begin_press(target, cursor, {rect.left, rect.top}));
  // With capture, moves and the release outside the bar still reach it.
  SetCapture(hwnd);
}

// True while a press is in progress (the move is then the bar's).
bool on_mouse_move(HWND hwnd) {
  // A cheap check before the work-area lookup.
  if (!press_cell().get().pressed) return false;
  const Point cursor = cursor_pos();
  // The monitor under the cursor: the bar may be dragged onto another one.
  const screen::Area work = work_area_at(POINT{cursor.x, cursor.y});
  const int width = status_bar_width();
  statusbar::MoveStep step;
  {
    auto press = press_cell().lock();
    // Checked again under the lock: the press may have ended meanwhile, for example through a lost
    // capture.
    if (!press->pressed) return false;
    step = statusbar::move_press(*press, cursor, work, width);
  }
  if (step.drag_started) SetCursor(bar_cursors().size_all());
  if (step.move_to) {
    SetWindowPos(hwnd, HWND_TOPMOST, step.move_to->x, step.move_to->y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Kept so the next show puts the bar where it was dragged.
    status_bar_handle()->lock()->saved_pos = std::pair<int, int>{step.move_to->x, step.move_to->y};
  }
  return true;
}

void on_button_up(HWND hwnd) {
  std::optional<statusbar::Target> target;
  {
    auto press = press_cell().lock();
    target = statusbar::release_press(*press);
  }
  // After the press lock is dropped: ReleaseCapture sends WM_CAPTURECHANGED, whose handler locks
  // the press again. The press is already cleared, so that handler changes nothing.
  ReleaseCapture();
  if (!target) return;
  // A copy, so the actions run without any lock held.
  const StatusBarActions actions = actions_cell().get();
  if (target->on_grip) {
    if (actions.menu) actions.menu(hwnd);
  } else if (target->plugin >= 0) {
    std::optional<std::string> id;
    {
      auto buttons = plugin_buttons_cell().lock();
      const auto j = static_cast<std::size_t>(target->plugin);
      // The index is checked against the current list; with no list or an index past its end,
      // nothing runs.
      if (*buttons && j < (*buttons)->size()) id = (**buttons)[j].id;
    }
    if (id && actions.plugin_button) actions.plugin_button(*id);
  } else if (target->slot >= 0) {
    if (actions.slot) actions.slot(hwnd, target->slot);
  }
}

// Capture taken away (another window, a menu, the system): the press ends
// without running anything, so the bar never keeps following the cursor.
void on_capture_lost() {
  auto press = press_cell().lock();
  press->pressed = false;
  press->dragging = false;
}

}  // namespace

// One state cell for the process, made on the first call; every caller gets a handle to the same
// cell.
SharedCell<StatusBarState> status_bar_handle() {
  static const SharedCell<StatusBarState> state = make_cell<StatusBarState>();
  return state;
}

void set_status_bar_actions(const StatusBarActions& actions) { actions_cell().set(actions); }

int status_bar_width() {
  auto buttons = plugin_buttons_cell().lock();
  // Counts the buttons of the last show, or none before it.
  return statusbar::bar_width(*buttons ? (*buttons)->size() : 0);
}

std::optional<std::vector<PluginSpec>> status_bar_plugin_buttons() { return plugin_buttons_cell().get(); }

statusbar::BarModes status_bar_modes() {
  const StatusBarState s = status_bar_handle()->get();
  return {s.chinese, s.chinese_punct, s.script_mode};
}

void show_status_bar(const SharedCell<StatusBarState>& bar, bool chinese, bool chinese_punct,
                     std::int32_t script_mode) {
  HWND window = nullptr;
  // Stored before the ownership check, so the modes stay current even while another process holds
  // the bar.
  store_modes(*bar->lock(), chinese, chinese_punct, script_mode);
  if (!take_ownership()) return;
  {
    auto g = bar->lock();
    // A window destroyed other than through forget_window leaves a dead handle, which is dropped
    // so a new window gets made.
    if (g->window && !IsWindow(g->window)) g->window = nullptr;
    window = g->window;
  }
  if (!window) {
    if (!ensure_popup_class(kStatusBarClass, guarded_wnd_proc<status_bar_wnd_proc>)) return;
    // Made at the width of the previous list; show_popup_at below sets the width for the list
    // loaded next.
    window = create_popup(kStatusBarClass, kStatusBarTitle, status_bar_width(), kStatusBarHeight);
    if (!window) return;
    bar->lock()->window = window;
  }
  plugin_buttons_cell().set(plugin_buttons_of(load_plugins()));
  const int width = status_bar_width();
  const Point fallback = statusbar::default_position(GetSystemMetrics(SM_CXSCREEN), width);
  const auto [saved_x, saved_y] = bar->get().saved_pos.value_or(std::pair<int, int>{fallback.x, fallback.y});
  // Clamped into the monitor holding the saved point, so a saved spot off the work area is pulled
  // back onto it.
  const Point at = statusbar::keep_inside({saved_x, saved_y}, work_area_at(POINT{saved_x, saved_y}), width);
  show_popup_at(window, at.x, at.y, width, kStatusBarHeight);
  // Reapplied on each show because the width changes with the number of plug-in buttons.
  set_rounded_region(window, width, kStatusBarHeight, statusbar::kCornerEllipse);
  InvalidateRect(window, nullptr, TRUE);
  bar->lock()->visible = true;
}

void update_status_bar(const SharedCell<StatusBarState>& bar, bool chinese, bool chinese_punct,
                       std::int32_t script_mode) {
  HWND window = nullptr;
  {
    auto g = bar->lock();
    store_modes(*g, chinese, chinese_punct, script_mode);
    // A hidden bar only keeps the modes, which its next show draws.
    if (g->visible) window = g->window;
  }
  if (window) InvalidateRect(window, nullptr, TRUE);
}

void show_input_modes(bool chinese, bool chinese_punct) {
  update_status_bar(status_bar_handle(), chinese, chinese_punct, engine_script_mode());
}

void hide_status_bar() { forget_window(true); }

void close_status_bar() { forget_window(false); }

void release_status_bar_owner() {
  HANDLE mutex = nullptr;
  {
    std::lock_guard<std::mutex> g(owner_slot().mutex);
    // The handle is taken out under the lock; a second call then finds none and does nothing.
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
    case WM_PAINT:
      paint_status_bar(hwnd, status_bar_modes(), status_bar_plugin_buttons());
      return 0;
    case WM_SETCURSOR: {
      const bool dragging = press_cell().get().dragging;
      // The four-way arrow while dragging, the hand otherwise.
      SetCursor(dragging ? bar_cursors().size_all() : bar_cursors().hand());
      return TRUE;
    }
    case WM_DESTROY:
      // The bar's own cursors go with its window.
      bar_cursors().release();
      return popup_default_proc(hwnd, msg, wparam, lparam);
    case WM_NCHITTEST:
      // The whole bar, grip included, counts as client area, so every press arrives as
      // WM_LBUTTONDOWN.
      return HTCLIENT;
    case WM_LBUTTONDOWN:
      on_button_down(hwnd, lparam);
      return 0;
    case WM_MOUSEMOVE:
      if (on_mouse_move(hwnd)) return 0;
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP:
      on_button_up(hwnd);
      return 0;
    case WM_CAPTURECHANGED:
      // A capture this window takes itself is not a loss; any other window, or none, ends the
      // press.
      if (reinterpret_cast<HWND>(lparam) != hwnd) on_capture_lost();
      return 0;
    default:
      return popup_default_proc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
