// The About window: one informational page at a time (about, privacy, terms,
// Open API with its settings controls, feedback), at most one per process.
#pragma once

#include <windows.h>

#include <string>

#include "state/cell.h"

namespace tarnel {

inline constexpr wchar_t kAboutClass[] = L"TarnelAboutWin";

struct AboutState {
  HWND window = nullptr;
  HWND port_edit = nullptr;
  HWND apply_button = nullptr;
  HWND enable_button = nullptr;
  HWND disable_button = nullptr;
  HWND scroll_bar = nullptr;  // beside the body, shown while the body does not fit
  std::string page = "about";  // as the caller gave it
  std::string body;
  std::int32_t scroll = 0;
  std::int32_t scroll_limit = 0;  // of the page as last painted
  // The Open API page: whether the service answered when the page was shown,
  // and the outcome of the last command (shown beside the port field).
  bool service_listening = false;
  std::wstring port_filled;  // what the port field was last filled with from the file
  std::string open_api_message;
  bool open_api_failed = false;
};

SharedCell<AboutState> about_state();

// Opens the window on a page, or brings the open window to that page.
void open_about_window(const std::string& key);

// Puts the text on the clipboard as Unicode text, owned by the window; false when it could not.
bool copy_to_clipboard(const std::string& text, HWND owner);

LRESULT CALLBACK about_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The Open API page's controls (children of the About window, on its thread).
// Creating them (or showing the page again) reads open_api.json into the port
// field and asks whether the service listens.
void create_open_api_controls(HWND hwnd);
// The page brought to the front again: the port field takes the file's port
// unless the user has typed into it since it was filled.
void refresh_open_api_page(HWND hwnd);
void layout_open_api_controls(HWND hwnd);
void destroy_open_api_controls();
// Commands 4002 (apply the port), 4003 (enable), 4004 (disable).
void run_open_api_command(HWND hwnd, int id);

}  // namespace tarnel
