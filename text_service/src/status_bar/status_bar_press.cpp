/*
 * Keeps one left-button press on the bar as a plain Press value. begin_press records the hit
 * target and where the cursor and bar stood. move_press turns the press into a drag and answers
 * clamped positions, and release_press clears it.
 */
#include "status_bar/status_bar_press.h"

#include <cstdlib>

namespace tarnel::statusbar {

Press begin_press(const Target& target, Point cursor, Point window) {
  Press p;
  p.press_x = cursor.x;
  p.press_y = cursor.y;
  p.window_x = window.x;
  p.window_y = window.y;
  p.button_index = target.slot;
  p.plugin_index = target.plugin;
  p.on_grip = target.on_grip;
  p.pressed = true;
  return p;
}

MoveStep move_press(Press& p, Point cursor, const screen::Area& work, int width) {
  MoveStep step;
  if (!p.pressed) return step;
  const int dx = cursor.x - p.press_x, dy = cursor.y - p.press_y;
  if (!p.dragging) {
    // Below kDragThreshold on both axes no step is answered; reaching it on either axis starts the
    // drag.
    if (std::abs(dx) < kDragThreshold && std::abs(dy) < kDragThreshold) return step;
    p.dragging = true;
    step.drag_started = true;
  }
  step.move_to = keep_inside({p.window_x + dx, p.window_y + dy}, work, width);
  return step;
}

std::optional<Target> release_press(Press& p) {
  const Press was = p;
  p.pressed = false;
  p.dragging = false;
  if (!was.pressed || was.dragging) return std::nullopt;
  return Target{was.on_grip, was.button_index, was.plugin_index};
}

}  // namespace tarnel::statusbar
