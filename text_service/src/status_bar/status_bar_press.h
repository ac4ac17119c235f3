// The left-button press on the status bar: a click on its target, or a drag
// of the whole bar once the cursor has moved 4 px in either direction.
#pragma once

#include <optional>

#include "status_bar/status_bar_layout.h"

namespace tarnel::statusbar {

// StatusBarPress: the press in progress.
struct Press {
  int press_x = 0, press_y = 0;    // cursor on the screen at the press
  int window_x = 0, window_y = 0;  // the bar's top-left corner at the press
  int button_index = -1;
  int plugin_index = -1;
  bool pressed = false;
  bool dragging = false;
  bool on_grip = false;
};

Press begin_press(const Target& target, Point cursor, Point window);

struct MoveStep {
  bool drag_started = false;    // this move turned the press into a drag
  std::optional<Point> move_to;  // where the bar goes, while dragging
};
// One mouse move with the cursor at `cursor`; updates `press.dragging`. The
// dragged bar stays inside the work area.
MoveStep move_press(Press& press, Point cursor, const screen::Area& work, int bar_width);

// The release: clears the press and answers the target to run, none without a
// press or after a drag.
std::optional<Target> release_press(Press& press);

}  // namespace tarnel::statusbar
