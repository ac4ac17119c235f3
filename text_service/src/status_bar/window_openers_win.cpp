/*
 * Fills the status bar's table of window openers from the windows the library has. A few entries
 * adapt the table's signatures: the symbol kind number becomes a panel kind, and the bar opens
 * handwriting with a fixed flag.
 */
#include "status_bar/window_openers_win.h"

#include "about_window/about_window_win.h"
#include "feedback/feedback_win.h"
#include "handwriting_panel/handwriting_panel_win.h"
#include "panels/symbol_panel_win.h"
#include "userdict_window/user_dict_window_win.h"

namespace tarnel {
namespace {

void open_symbols(int kind, HWND anchor) {
  // Kind 1 opens the emoji panel; any other value opens the symbols panel.
  open_symbol_panel(kind == 1 ? symbols::PanelKind::Emoji : symbols::PanelKind::Symbols, anchor);
}

void open_handwriting_from_bar(HWND anchor) { open_handwriting_panel(true, anchor); }

void open_about_page(const char* page) { open_about_window(page); }

}  // namespace

// Wire each window here when it lands in the library.
const WindowOpeners& window_openers() {
  // Built once on the first call; every later call answers the same table.
  static const WindowOpeners openers = [] {
    WindowOpeners o;
    o.open_symbol_panel = open_symbols;
    o.open_handwriting_panel = open_handwriting_from_bar;
    o.open_user_dict_window = open_user_dict_window;
    o.open_about_window = open_about_page;
    o.start_feedback_package = start_feedback_package;
    return o;
  }();
  return openers;
}

}  // namespace tarnel
