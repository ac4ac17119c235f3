// The symbol and emoji panel's state and the service the text service calls
// on focus loss and deactivation. The panel's own window comes with the panel.
#pragma once

#include <windows.h>

#include "state/cell.h"

namespace tarnel {

struct SymbolPanelState {
  HWND window = nullptr;
  bool visible = false;
};

inline constexpr wchar_t kSymbolPanelClass[] = L"TarnelPanelWindow";
inline constexpr wchar_t kSymbolPanelTitle[] = L"TarnelPanel";

SharedCell<SymbolPanelState> symbol_panel_state();

// Forgets the window, hides it and has it destroyed (sent WM_CLOSE); marks the
// panel not visible.
void hide_symbol_panel();

}  // namespace tarnel
