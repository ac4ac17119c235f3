/*
 * Turns the panel's constants into sizes, rectangles, hit results and scroll positions for both
 * kinds. Painting and mouse handling share cell_rect, category_rect and close_rect, so a click
 * lands on what was drawn. Scroll is a row index, which visible_items, visible_rows and hit_test
 * offset by 13 items per row.
 */
#include "panels/symbol_layout.h"

#include <algorithm>

namespace tarnel::symbols {
namespace {

// These are minimum panel heights before the 12-pixel bottom padding; the grid's own height wins
// when it is larger.
constexpr int kMinHeightSymbols = 432;
constexpr int kMinHeightEmoji = 240;
constexpr int kBottomPadding = 12;
constexpr int kGridBottom = 455;  // last pixel row a click on the grid may hit

}  // namespace

std::span<const SymbolCategory> catalogue(PanelKind kind) {
  if (kind == PanelKind::Emoji) return EMOJI_CATEGORIES;
  return SYMBOL_CATEGORIES;
}

std::size_t clamp_category(PanelKind kind, std::size_t category) {
  return std::min(category, catalogue(kind).size() - 1);
}

// Rounds up: 27 items give (27 + 12) / 13 = 3 rows.
int row_count(std::size_t items) { return static_cast<int>((items + kColumns - 1) / kColumns); }

int visible_rows(int rows, int scroll) { return std::clamp(rows - scroll, 0, kMaxVisibleRows); }

int panel_height(PanelKind kind, std::size_t items) {
  const int minimum = kind == PanelKind::Emoji ? kMinHeightEmoji : kMinHeightSymbols;
  // Symbols with 300 items give 24 rows, capped at 15, so 450 beats 432 and the height is 462.
  // Emoji with 27 items give 90, which loses to 240, so the height is 252.
  return std::max(minimum, kCellSize * std::min(row_count(items), kMaxVisibleRows)) + kBottomPadding;
}

int window_height(PanelKind kind, std::size_t items) { return panel_height(kind, items) + kFooterHeight; }

screen::Area close_rect(int window_height) {
  // For a window 490 high this gives left 428, top 465, right 500 and bottom 487, inset 3 pixels
  // inside the footer.
  return {kPanelWidth - kMargin - kCloseWidth, window_height - kFooterHeight + 3, kPanelWidth - kMargin,
          window_height - 3};
}

Point place_panel(const screen::Area& anchor, const screen::Area& work, int height) {
  const screen::Spot at = screen::place_beside(anchor, work, kPanelWidth, height, kAnchorGap);
  return {at.x, at.y};
}

PanelHit hit_test(PanelKind kind, std::size_t item_count, int scroll, int x, int y) {
  const screen::Area close = close_rect(window_height(kind, item_count));
  if (x >= close.left && x < close.right && y >= close.top && y < close.bottom) return {PanelHit::Kind::Close, 0};
  if (x >= kMargin && x < kCategoryRight && y >= kMargin) {
    // A click below the last category band yields Nothing and does not fall through to the grid.
    const auto i = static_cast<std::size_t>((y - kMargin) / kCategoryHeight);
    if (i < catalogue(kind).size()) return {PanelHit::Kind::Category, i};
    return {};
  }
  // The grid starts where the category column ends (110), so the two ranges never overlap. For
  // example, x 145, y 40 and scroll 2 give column 1, row 3 and item 40.
  if (x >= kGridLeft && x < kGridRight && y >= kMargin && y <= kGridBottom) {
    const int column = (x - kGridLeft) / kCellSize;
    const int row = (y - kMargin) / kCellSize + scroll;
    const auto k = static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(column);
    if (row >= 0 && k < item_count) return {PanelHit::Kind::Item, k};
  }
  return {};
}

int scroll_after_wheel(int scroll, int wheel_delta, int rows) {
  if (wheel_delta > 0) return std::max(scroll - 1, 0);
  // Scrolling down stops at the last full page: 20 rows allow scroll up to 5.
  return std::min(scroll + 1, std::max(rows - kMaxVisibleRows, 0));
}

screen::Area category_rect(std::size_t index) {
  const int top = kMargin + kCategoryHeight * static_cast<int>(index);
  return {kMargin, top, kCategoryRight, top + kCategoryHeight};
}

screen::Area cell_rect(std::size_t slot) {
  const int left = kGridLeft + kCellSize * static_cast<int>(slot % kColumns);
  const int top = kMargin + kCellSize * static_cast<int>(slot / kColumns);
  return {left, top, left + kCellSize, top + kCellSize};
}

std::span<const std::string_view> visible_items(std::span<const std::string_view> items, int scroll) {
  // A negative scroll counts as 0, and a first item past the end yields an empty span.
  const std::size_t first = static_cast<std::size_t>(std::max(scroll, 0)) * kColumns;
  if (first >= items.size()) return {};
  return items.subspan(first, std::min<std::size_t>(items.size() - first, kMaxVisibleItems));
}

}  // namespace tarnel::symbols
