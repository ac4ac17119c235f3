#include "panels/symbol_panel_win.h"

#include <utility>

#include "panels/popup_window_win.h"

namespace tarnel {

SharedCell<SymbolPanelState> symbol_panel_state() {
  static const SharedCell<SymbolPanelState> state = make_cell<SymbolPanelState>();
  return state;
}

void hide_symbol_panel() {
  auto state = symbol_panel_state();
  HWND window = std::exchange(state->lock()->window, nullptr);
  hide_and_close(window, true, CloseHow::Send);
  state->lock()->visible = false;
}

}  // namespace tarnel
