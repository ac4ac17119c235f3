// Geometry and mouse rules of the symbol and emoji panel: the size for a
// category, where the panel goes beside its anchor, what a click hits and how
// the wheel scrolls. Pure arithmetic, tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "panels/screen_fit.h"
#include "panels/symbol_tables.h"

namespace tarnel::symbols {

enum class PanelKind : std::uint8_t { Symbols = 0, Emoji = 1 };

inline constexpr int kPanelWidth = 506;
inline constexpr int kColumns = 13;
inline constexpr int kCellSize = 30;
inline constexpr int kMaxVisibleRows = 15;
inline constexpr int kMaxVisibleItems = kColumns * kMaxVisibleRows;
inline constexpr int kMargin = 6;  // above the grid and left of the category column
inline constexpr int kGridLeft = 110;
inline constexpr int kGridRight = kGridLeft + kColumns * kCellSize;  // 500
inline constexpr int kCategoryRight = 110;
inline constexpr int kCategoryHeight = 24;
inline constexpr int kAnchorGap = 4;  // between the anchor and the panel
inline constexpr int kFooterHeight = 28;  // under the panel: the close control
inline constexpr int kCloseWidth = 72;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

std::span<const SymbolCategory> catalogue(PanelKind kind);

// The category index made valid for the kind: at most its last category.
std::size_t clamp_category(PanelKind kind, std::size_t category);

// Grid rows of a category with `items` items (13 to a row).
int row_count(std::size_t items);

// Rows drawn when the grid starts at row `scroll`: at most 15, never negative.
int visible_rows(int rows, int scroll);

// Panel height for a category: max(432 or 240, 30 x min(rows, 15)) + 12.
int panel_height(PanelKind kind, std::size_t items);

// The window's height: the panel's and the footer's.
int window_height(PanelKind kind, std::size_t items);

// The close control, at the right of the footer of a window `window_height` high.
screen::Area close_rect(int window_height);
inline constexpr const char* kCloseLabel = "× 关闭";

// Top-left corner of a panel of `height` beside the anchor (screen
// coordinates): below it, else above it, else as low as the work area allows;
// left-aligned with it and kept inside the work area's sides.
Point place_panel(const screen::Area& anchor, const screen::Area& work_area, int height);

// What a left click at client (x, y) hits.
struct PanelHit {
  enum class Kind { Nothing, Category, Item, Close } kind = Kind::Nothing;
  std::size_t index = 0;  // category of the kind, or item of the category
};
PanelHit hit_test(PanelKind kind, std::size_t item_count, int scroll, int x, int y);

// First visible row after one wheel message: a positive delta goes up a row,
// zero or negative down a row, within 0 .. max(rows - 15, 0).
int scroll_after_wheel(int scroll, int wheel_delta, int rows);

// Where things are drawn (client coordinates).
screen::Area category_rect(std::size_t index);
// The cell of the `slot`-th visible item (0 = top left of the grid).
screen::Area cell_rect(std::size_t slot);
// The visible part of a category's items: from row `scroll`, at most 195.
std::span<const std::string_view> visible_items(std::span<const std::string_view> items, int scroll);

}  // namespace tarnel::symbols
