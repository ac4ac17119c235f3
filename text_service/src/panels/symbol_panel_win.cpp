/*
 * Drives the symbol and emoji panel's popup window: opening it beside the status bar, hiding it,
 * switching categories, scrolling, and typing a clicked item into the focused application. Every
 * step reads and writes the one SymbolPanelState cell, holding its lock only for short blocks and
 * letting it go before the code shows, hides or creates a window, or sends text. Messages sent
 * during those calls reach this procedure, which may lock the state again. The window procedure
 * turns clicks, the wheel and Esc into these steps, and paints from a copy of the state taken
 * under the lock.
 */
#include "panels/symbol_panel_win.h"

#include <windowsx.h>

#include <string>
#include <utility>

#include "common/com_guard_win.h"
#include "common/send_unicode_win.h"
#include "panels/popup_window_win.h"
#include "panels/symbol_panel_paint_win.h"

namespace tarnel {
namespace {

using namespace symbols;

// Clamps the stored category before indexing, so an index beyond the catalogue still names a real
// category.
std::span<const std::string_view> items_of(PanelKind kind, std::size_t category) {
  return catalogue(kind)[clamp_category(kind, category)].items;
}

void invalidate(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

// A new category starts scrolled to the top, and the height is recomputed from its item count. The
// lock is taken twice because the screen clamp and the window move run between the two blocks.
void select_category(HWND hwnd, std::size_t index) {
  Point at;
  int height = 0;
  {
    auto state = symbol_panel_state();
    auto guard = state->lock();
    guard->category = index;
    guard->scroll = 0;
    at = {guard->x, guard->y};
    height = window_height(guard->kind, items_of(guard->kind, index).size());
  }
  // A taller category must not run the panel off the bottom of the screen.
  const screen::Spot kept = screen::clamp_into(work_area_of(hwnd), {at.x, at.y}, kPanelWidth, height);
  // Written back so that later switches and repaints start from the spot the window really moved
  // to.
  at = {kept.x, kept.y};
  {
    auto guard = symbol_panel_state()->lock();
    guard->x = at.x;
    guard->y = at.y;
  }
  show_popup_at(hwnd, at.x, at.y, kPanelWidth, height);
  invalidate(hwnd);
}

// Only the hit and the item's view are taken under the lock. The view points into catalogue data,
// not into the state, so the text can still be sent after the lock is released.
void on_click(HWND hwnd, int x, int y) {
  PanelHit hit;
  std::string_view item;
  {
    auto state = symbol_panel_state();
    auto guard = state->lock();
    const auto items = items_of(guard->kind, guard->category);
    hit = hit_test(guard->kind, items.size(), guard->scroll, x, y);
    if (hit.kind == PanelHit::Kind::Item) item = items[hit.index];
  }
  if (hit.kind == PanelHit::Kind::Close) {
    hide_symbol_panel();
  } else if (hit.kind == PanelHit::Kind::Category) {
    // The hit's index is stored as it comes; items_of clamps it wherever it is read.
    select_category(hwnd, hit.index);
  } else if (hit.kind == PanelHit::Kind::Item) {
    // The panel stays open and unchanged; the focused application gets the item.
    send_unicode_text(item);
  }
}

// The row count of the current category lets scroll_after_wheel bound the new first row. The raw
// wheel delta is passed on unchanged.
void on_wheel(HWND hwnd, int delta) {
  {
    auto state = symbol_panel_state();
    auto guard = state->lock();
    const int rows = row_count(items_of(guard->kind, guard->category).size());
    guard->scroll = scroll_after_wheel(guard->scroll, delta, rows);
  }
  invalidate(hwnd);
}

// The category is clamped here, so painting draws from a consistent copy and holds no lock while
// it draws.
SymbolPanelView current_view() {
  auto state = symbol_panel_state();
  auto guard = state->lock();
  return {guard->kind, clamp_category(guard->kind, guard->category), guard->scroll};
}

// The panel's window: the recorded one while it lives, else a new one.
HWND ensure_window() {
  auto state = symbol_panel_state();
  HWND window = state->lock()->window;
  // IsWindow catches a recorded handle whose window has already been destroyed.
  if (window && IsWindow(window)) return window;
  // Cleared first, so if class registration or creation fails, no dead handle is left behind.
  state->lock()->window = nullptr;
  if (!ensure_popup_class(kSymbolPanelClass, guarded_wnd_proc<symbol_panel_wnd_proc>)) return nullptr;
  // The window is created at 10 by 10; open_symbol_panel then moves and sizes it with
  // show_popup_at.
  window = create_popup(kSymbolPanelClass, kSymbolPanelTitle, 10, 10);
  if (window) state->lock()->window = window;
  return window;
}

}  // namespace

// Built once, on the first call, as a function-local static; C++ makes that initialization
// thread-safe.
SharedCell<SymbolPanelState> symbol_panel_state() {
  static const SharedCell<SymbolPanelState> state = make_cell<SymbolPanelState>();
  return state;
}

// A toggle. If the same kind is visible, the panel hides. Otherwise the last category is kept only
// if the stored kind matches, so reopening Symbols returns to the last symbol category, while
// switching from Emoji to Symbols starts at category 0. Scroll always resets to the top, and an
// existing window is reused and resized.
void open_symbol_panel(PanelKind kind, HWND anchor) {
  auto state = symbol_panel_state();
  bool same_kind_shown = false;
  std::size_t category = 0;
  {
    auto guard = state->lock();
    same_kind_shown = guard->visible && guard->kind == kind;
    if (guard->kind == kind) category = guard->category;
  }
  if (same_kind_shown) {
    hide_symbol_panel();
    return;
  }
  const int height = window_height(kind, items_of(kind, category).size());
  const Point at = place_panel(window_area(anchor), work_area_of(anchor), height);
  {
    auto guard = state->lock();
    // This must test the previous kind before the next line overwrites it.
    if (guard->kind != kind) guard->category = 0;
    guard->kind = kind;
    guard->x = at.x;
    guard->y = at.y;
    guard->scroll = 0;
  }
  HWND window = ensure_window();
  if (!window) return;
  show_popup_at(window, at.x, at.y, kPanelWidth, height);
  invalidate(window);
  // Set only after the window is shown, so a failed window creation leaves the flag as it was.
  state->lock()->visible = true;
}

bool symbol_panel_shown() { return symbol_panel_state()->get().visible; }

void hide_symbol_panel() {
  auto state = symbol_panel_state();
  // Taking the handle and clearing it in one locked step means a later open creates a new window
  // rather than reusing the one being closed.
  HWND window = std::exchange(state->lock()->window, nullptr);
  hide_and_close(window, true, CloseHow::Send);
  state->lock()->visible = false;
}

LRESULT CALLBACK symbol_panel_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT:
      paint_symbol_panel(hwnd, current_view());
      return 0;
    case WM_NCHITTEST:
      // The whole window counts as client area, so every click arrives as a client mouse message.
      return HTCLIENT;
    case WM_LBUTTONDOWN:
      on_click(hwnd, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_MOUSEWHEEL:
      on_wheel(hwnd, GET_WHEEL_DELTA_WPARAM(wparam));
      return 0;
    case WM_KEYDOWN:
      // Keys other than Esc get the popup's default handling.
      if (wparam != VK_ESCAPE) return popup_default_proc(hwnd, msg, wparam, lparam);
      hide_symbol_panel();
      return 0;
    case WM_DESTROY:
      // Painting resources belong to this thread, so they are released here, before default
      // destruction runs.
      release_symbol_panel_paint(hwnd);
      return popup_default_proc(hwnd, msg, wparam, lparam);
    default:
      return popup_default_proc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
