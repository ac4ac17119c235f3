/*
 * Pure geometry of the status bar. It has a grip area from x 0 to 33, eight 38 px slots from x 34
 * to 338 (34 + 8 × 38), then one 38 px box per plug-in button. hit_test turns an x back into those
 * boxes, and the position helpers place a bar that was never dragged near the top right, then
 * clamp any position into the work area.
 */
#include "status_bar/status_bar_layout.h"

#include <algorithm>

namespace tarnel::statusbar {

int bar_width(std::size_t plugin_buttons) {
  return kBaseWidth + kSlotWidth * static_cast<int>(plugin_buttons);
}

screen::Area slot_box(int slot, int client_height) {
  const int left = kSlotLeft + kSlotWidth * slot;
  return {left, 0, left + kSlotWidth, client_height};
}

screen::Area plugin_box(std::size_t j, int client_height) {
  const int left = kBaseWidth + kSlotWidth * static_cast<int>(j);
  return {left, 0, left + kSlotWidth, client_height};
}

int icon_y(int client_height) { return (client_height - kIconSize) / 2; }

SlotLook slot_look(int slot, const BarModes& m) {
  const Rgb accent = palette::kAccent, text = palette::kText;
  switch (slot) {
    case 0: return {m.chinese ? "中" : "英", m.chinese ? accent : text};
    case 1: return {m.chinese_punct ? "。" : ".", accent};
    case 2: return {"符", text};
    case 3: return {kEmojiText, text};
    case 4: return {"写", text};
    case 5: return {"词", text};
    // Mode 2 still shows 简, but in the accent colour, because only mode 0 uses the plain text
    // colour.
    case 6: return {m.script_mode == 1 ? "繁" : "简", m.script_mode != 0 ? accent : text};
    case 7: return {"语", text};
    default: return {"", text};
  }
}

Target hit_test(int x, int width) {
  Target t;
  if (x < 0 || x >= width) return t;
  if (x < kGripRight) {
    t.on_grip = true;
  } else if (x < kBaseWidth) {
    // Example: x 110 gives (110 − 34) / 38 = 2, so slot 2.
    t.slot = (x - kSlotLeft) / kSlotWidth;
  } else {
    // Example: x 400 gives (400 − 338) / 38 = 1, the second plug-in button; the width check above
    // is the only bound.
    t.plugin = (x - kBaseWidth) / kSlotWidth;
  }
  return t;
}

Point default_position(int screen_width, int width) {
  return {screen_width - width - kRightMargin, kTopMargin};
}

Point keep_inside(Point at, const screen::Area& work, int width) {
  const screen::Spot kept = screen::clamp_into(work, {at.x, at.y}, width, kHeight);
  return {kept.x, kept.y};
}

}  // namespace tarnel::statusbar
