// The other windows the status bar opens, each reached through one entry of
// this table. An entry stays empty until its window exists in the library;
// the bar then only notes that the window is not available.
#pragma once

#include <windows.h>

namespace tarnel {

struct WindowOpeners {
  void (*open_symbol_panel)(int kind, HWND anchor) = nullptr;  // kind 0 symbols, 1 emoji
  void (*open_handwriting_panel)(HWND anchor) = nullptr;       // opened from the bar
  void (*open_user_dict_window)() = nullptr;
  void (*open_about_window)(const char* page) = nullptr;  // "about", "privacy", "terms", "openapi"
  void (*start_feedback_package)() = nullptr;
};

const WindowOpeners& window_openers();

}  // namespace tarnel
