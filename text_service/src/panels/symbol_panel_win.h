// The symbol and emoji panel: a non-activating popup with a category column
// and a 13-column grid whose items are typed into the focused application on
// a click. One panel per process, opened from the status bar and hidden by
// the text service on deactivation and focus loss; its close control and Esc
// close it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "panels/symbol_layout.h"
#include "state/cell.h"

namespace tarnel {

struct SymbolPanelState {
  HWND window = nullptr;
  std::size_t category = 0;  // of the current kind; clamped wherever it is used
  std::int32_t scroll = 0;   // first visible grid row
  std::int32_t x = 100;      // screen position of the top-left corner
  std::int32_t y = 100;
  symbols::PanelKind kind = symbols::PanelKind::Symbols;
  bool visible = false;
};

inline constexpr wchar_t kSymbolPanelClass[] = L"TarnelPanelWindow";
inline constexpr wchar_t kSymbolPanelTitle[] = L"TarnelPanel";

SharedCell<SymbolPanelState> symbol_panel_state();

// Shows the catalogue of `kind` beside `anchor` (the status bar). Opening the
// kind already shown closes the panel; opening the other kind switches it.
void open_symbol_panel(symbols::PanelKind kind, HWND anchor);

// Whether the panel is shown (Esc in the application then closes it).
bool symbol_panel_shown();

// Forgets the window, hides it and has it destroyed (sent WM_CLOSE); marks the
// panel not visible. Kind, category and position are kept.
void hide_symbol_panel();

LRESULT CALLBACK symbol_panel_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace tarnel
