// The status bar's services for the text service: its state, the ownership
// mutex that lets one process at a time show it, and show/update/hide/close of
// its window. The bar's own drawing and commands live beside it; the commands
// read and repaint the bar, so the bar reaches them only through the table of
// actions the text service gives it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugin_spec.h"
#include "state/cell.h"
#include "status_bar/status_bar_layout.h"

namespace tarnel {

struct StatusBarState {
  HWND window = nullptr;
  std::optional<std::pair<int, int>> saved_pos;  // left by the last drag
  std::int32_t script_mode = 0;
  bool chinese = true;
  bool chinese_punct = true;
  bool visible = false;
};


inline constexpr wchar_t kStatusBarClass[] = L"TarnelStatusBar";
inline constexpr wchar_t kStatusBarTitle[] = L"TarnelBar";
inline constexpr wchar_t kStatusBarOwnerMutex[] = L"Global\\TarnelStatusBarOwner";
inline constexpr int kStatusBarBaseWidth = statusbar::kBaseWidth;
inline constexpr int kStatusBarHeight = statusbar::kHeight;

SharedCell<StatusBarState> status_bar_handle();

// What the bar's clicks run; an empty entry runs nothing.
struct StatusBarActions {
  void (*menu)(HWND bar) = nullptr;                         // a click on the grip
  void (*slot)(HWND bar, int index) = nullptr;              // slots 0..7
  void (*plugin_button)(const std::string& id) = nullptr;  // a plug-in button
};
// Given before the bar is shown; kept for every later click.
void set_status_bar_actions(const StatusBarActions& actions);

void show_status_bar(const SharedCell<StatusBarState>& bar, bool chinese, bool chinese_punct,
                     std::int32_t script_mode);
void update_status_bar(const SharedCell<StatusBarState>& bar, bool chinese, bool chinese_punct,
                       std::int32_t script_mode);
// update_status_bar with these modes and the typing engine's script mode.
void show_input_modes(bool chinese, bool chinese_punct);
void hide_status_bar();
void close_status_bar();
void release_status_bar_owner();
// Whether this process holds the ownership mutex.
bool owns_status_bar();

// 338 plus 38 for each plug-in button of the last show.
int status_bar_width();

// The plug-in buttons of the last show (none before the first show).
std::optional<std::vector<PluginSpec>> status_bar_plugin_buttons();

// The modes the bar shows.
statusbar::BarModes status_bar_modes();

LRESULT CALLBACK status_bar_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace tarnel
