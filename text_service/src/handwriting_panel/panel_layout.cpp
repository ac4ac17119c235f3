/*
 * Computes the panel's fixed pixel geometry as plain functions. Hit tests map client coordinates
 * to a button, a candidate cell or the writing box, and the pen functions turn mouse positions
 * into box-relative points. The int conversions saturate instead of overflowing.
 */
#include "handwriting_panel/panel_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnel::hw_panel {

const char16_t* const kButtonLabels[kButtonCount] = {u"\u64A4\u9500", u"\u6E05\u7A7A", u"\u232B", u"\u5173\u95ED"};

screen::Area button_box(int i) { return {10 + 65 * i, 294, 75 + 65 * i, 334}; }

std::optional<Button> button_at(int x, int y) {
  // The row covers y 294 to 333 and x 10 to 269, so (x - 10) / 65 is 0 to 3; for example, x = 269
  // gives 3, Close.
  if (y < 294 || y > 333 || x < 10 || x > 269) return std::nullopt;
  return static_cast<Button>((x - 10) / 65);
}

// When n is 0, the full width is returned, which avoids a division by zero. When n is 3, each cell
// is 86 wide, so the cells cover 258 of the 260 pixels.
int candidate_cell_width(std::size_t n) { return n ? 260 / static_cast<int>(std::min(n, kMaxCandidates)) : 260; }

std::optional<std::size_t> candidate_at(int x, int y, std::size_t n) {
  if (n == 0 || x < 10 || x > 269 || y < 244 || y > 289) return std::nullopt;
  const auto k = static_cast<std::size_t>((x - 10) / candidate_cell_width(n));
  // With n = 3, x = 268 gives 258 / 86 = 3, which lands in the uncovered remainder, so nothing is
  // hit.
  if (k >= n) return std::nullopt;
  return k;
}

bool in_writing_box(int x, int y) { return x >= 10 && x <= 269 && y >= 10 && y <= 239; }

Point pen_down_point(int x, int y) {
  return {static_cast<float>(x - kBoxOrigin), static_cast<float>(y - kBoxOrigin)};
}

std::optional<Point> pen_move_point(const Stroke& current, int x, int y) {
  const Point p{static_cast<float>(std::clamp(x - kBoxOrigin, 0, 260)),
                static_cast<float>(std::clamp(y - kBoxOrigin, 0, 230))};
  if (!current.empty()) {
    const float dx = p.x - current.back().x, dy = p.y - current.back().y;
    // The squared distance is compared with 4, which avoids a square root. A move one pixel from
    // the last point gives 1 and is dropped.
    if (dx * dx + dy * dy < 4.0f) return std::nullopt;
  }
  return p;
}

int32_t truncate_to_int(float v) {
  if (std::isnan(v)) return 0;
  // 2147483648.0f is exactly 2^31, the first float beyond int32's maximum.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// 2.5 becomes 3 and -2.5 becomes -3.
int32_t round_to_int(float v) { return truncate_to_int(std::round(v)); }

Position panel_position(bool from_bar, const screen::Area& anchor, Position stored, const screen::Area& work) {
  const screen::Spot p = from_bar ? screen::place_beside(anchor, work, kClientWidth, kClientHeight, 4)
                                  : screen::clamp_into(work, {stored.x, stored.y}, kClientWidth, kClientHeight);
  return {p.x, p.y};
}

}  // namespace tarnel::hw_panel
