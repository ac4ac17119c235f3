// The handwriting panel's fixed layout and the decisions of its mouse
// handling, kept apart from the window so they can be tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "panels/screen_fit.h"

namespace tarnel::hw_panel {

struct Point {
  float x = 0;
  float y = 0;
};
using Stroke = std::vector<Point>;

inline constexpr int kClientWidth = 280;
inline constexpr int kClientHeight = 344;
inline constexpr int kBoxOrigin = 10;                       // writing box (10, 10)
inline constexpr screen::Area kWritingBox{10, 10, 270, 240};
inline constexpr screen::Area kCandidateStrip{10, 244, 270, 290};
inline constexpr float kMaxPointX = 260;
inline constexpr float kMaxPointY = 230;
inline constexpr std::size_t kMaxCandidates = 8;
inline constexpr unsigned kRecogniseDelayMs = 600;
inline constexpr uintptr_t kRecogniseTimer = 1;
inline constexpr int kInitialX = 200;
inline constexpr int kInitialY = 200;

// Button i: (10 + 65 i, 294, 75 + 65 i, 334).
enum class Button { Undo = 0, Clear = 1, Backspace = 2, Close = 3 };
inline constexpr int kButtonCount = 4;
screen::Area button_box(int i);
extern const char16_t* const kButtonLabels[kButtonCount];

// The button under a click, if any (the button row, x by 65-pixel columns).
std::optional<Button> button_at(int x, int y);

// Width of each candidate cell for n candidates (n >= 1).
int candidate_cell_width(std::size_t n);

// The candidate under a click in the strip, if any (the strip's right-hand
// remainder past the last cell hits nothing).
std::optional<std::size_t> candidate_at(int x, int y, std::size_t n);

bool in_writing_box(int x, int y);

// The point a pen-down at client (x, y) starts a stroke with.
Point pen_down_point(int x, int y);

// The point a move to client (x, y) adds, or nothing when it is closer than 2
// pixels to the last point of the stroke (the point is clamped to the box).
std::optional<Point> pen_move_point(const Stroke& current, int x, int y);

// Truncation toward zero to int32, saturating; NaN gives 0.
int32_t truncate_to_int(float v);
// Rounding to the nearest int32 with halves away from zero, saturating; NaN gives 0.
int32_t round_to_int(float v);

// Where the panel goes: below the status bar when opened from it (above it
// when there is no room below), else the stored position; always inside the
// work area of the screen.
struct Position {
  int x, y;
};
Position panel_position(bool from_bar, const screen::Area& anchor, Position stored, const screen::Area& work_area);

}  // namespace tarnel::hw_panel
