// The status bar's geometry, what each slot shows, and where a press lands.
// Pure arithmetic, tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "panels/palette.h"
#include "panels/screen_fit.h"

namespace tarnel::statusbar {

inline constexpr int kBaseWidth = 338;
inline constexpr int kHeight = 34;
inline constexpr int kGripRight = 34;  // the icon area is x 0..33; the separator sits at 34
inline constexpr int kSlotLeft = 34;
inline constexpr int kSlotWidth = 38;
inline constexpr int kSlotCount = 8;
inline constexpr int kEmojiSlot = 3;
inline constexpr int kIconSize = 18;
inline constexpr int kIconX = 8;
inline constexpr int kSeparatorInset = 6;  // the separator's gap above and below
inline constexpr int kCornerEllipse = 16;
inline constexpr int kRightMargin = 24;  // default place: from the screen's right edge
inline constexpr int kTopMargin = 40;    // and from its top
inline constexpr int kDragThreshold = 4;  // a press moving less in both directions is a click

// The modes the bar shows.
struct BarModes {
  bool chinese = true;
  bool chinese_punct = true;
  std::int32_t script_mode = 0;
};

// 338 plus 38 for each plug-in button.
int bar_width(std::size_t plugin_buttons);

screen::Area slot_box(int slot, int client_height);
screen::Area plugin_box(std::size_t j, int client_height);
int icon_y(int client_height);

// Text (UTF-8) and colour of a slot; slot 3 is the colour emoji, drawn from its font.
struct SlotLook {
  std::string text;
  Rgb colour;
};
SlotLook slot_look(int slot, const BarModes& modes);
inline constexpr const char* kEmojiText = "\xF0\x9F\x98\x80";  // 😀

// What a press at client x hits, for a bar of `width` pixels.
struct Target {
  bool on_grip = false;
  int slot = -1;    // 0..7, or -1
  int plugin = -1;  // plug-in button, or -1
};
Target hit_test(int x, int width);


// Where a bar that was never dragged appears: 24 px from the right edge, 40 from the top.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
Point default_position(int screen_width, int width);

// The top-left corner that keeps a bar of `width` x kHeight at `at` inside the
// work area of the screen (both directions).
Point keep_inside(Point at, const screen::Area& work, int width);

}  // namespace tarnel::statusbar
