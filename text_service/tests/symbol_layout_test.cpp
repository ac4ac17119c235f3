// The symbol panel's geometry and mouse rules on tables of cases.
#include <gtest/gtest.h>

#include "panels/symbol_layout.h"

namespace tarnel::symbols {
namespace {

// Rows hold 13 items (143 fills exactly 11, 378 needs 30). Height is shown rows × 30 + 12, with at
// most 15 rows shown and a floor of 252 for emoji and 444 for symbols: 30 rows give 15 × 30 + 12 =
// 462, and 11 rows give 342, raised to 444.
TEST(SymbolLayout, HeightFollowsTheCategoryRowsWithAKindMinimum) {
  struct Case {
    PanelKind kind;
    std::size_t category;
    int rows, height;
  } cases[] = {
      {PanelKind::Emoji, 0, 4, 252},     // 笑脸, 48 items: max(240, 120) + 12
      {PanelKind::Symbols, 5, 30, 462},  // 数学运算符, 378 items: 15 rows shown
      {PanelKind::Symbols, 13, 2, 444},  // 国际音标, 17 items
      {PanelKind::Symbols, 0, 11, 444},  // 箭头, 143 items: exactly 11 rows
      {PanelKind::Emoji, 9, 4, 252},     // 天气, 41 items
  };
  for (const Case& c : cases) {
    const std::size_t n = catalogue(c.kind)[c.category].items.size();
    EXPECT_EQ(row_count(n), c.rows) << c.category;
    EXPECT_EQ(panel_height(c.kind, n), c.height) << c.category;
  }
  // 196 emoji make 16 rows, capped at 15, so the height is 462 and the emoji floor plays no part.
  EXPECT_EQ(panel_height(PanelKind::Emoji, 15 * 13 + 1), 462);
}

// There are 18 symbol categories and 10 emoji ones; an index past the last is pulled back to the
// last one, not wrapped.
TEST(SymbolLayout, CategoryIsClampedToTheKindsLastOne) {
  EXPECT_EQ(clamp_category(PanelKind::Symbols, 17), 17u);
  EXPECT_EQ(clamp_category(PanelKind::Emoji, 17), 9u);
  EXPECT_EQ(clamp_category(PanelKind::Emoji, 3), 3u);
}

// The panel is 506 px wide and opens 4 px below the anchor, or 4 px above it when below would pass
// the bottom (600 − 4 − 444 = 152). When neither fits it sits flush with the bottom, 740 − 462 =
// 278, and x is clamped to left…right − 506 (1024 − 506 = 518).
TEST(SymbolLayout, PlacementBelowThenAboveThenClampedToTheWorkArea) {
  const screen::Area work{0, 0, 1024, 740};
  struct Case {
    const char* what;
    screen::Area anchor;
    int height;
    Point expected;
  } cases[] = {
      {"below the anchor", {100, 200, 438, 234}, 444, {100, 238}},
      {"fits exactly below", {100, 200, 438, 234}, 502, {100, 238}},
      {"above when below passes the bottom", {100, 600, 438, 634}, 444, {100, 152}},
      {"as low as it fits when neither does", {100, 300, 438, 334}, 462, {100, 740 - 462}},
      {"right edge pulls it left", {800, 200, 1000, 234}, 444, {1024 - 506, 238}},
      {"never left of the work area", {-50, 200, 100, 234}, 252, {0, 238}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_panel(c.anchor, work, c.height), c.expected) << c.what;
  // A work area shorter than the panel: the top stays inside it.
  EXPECT_EQ(place_panel({10, 100, 50, 130}, {0, 50, 1024, 400}, 462).y, 50);
}

// Categories form a column at x 6–109 with 24 px rows from y 6; the grid starts at 110,6 with 30
// px cells, 13 across, so it ends at x 499. An item is (row + scroll) × 13 + column: scrolled by
// 15, y 455 is shown row 14, item 29 × 13 = 377. The close target's bottom is panel height + 28
// here (462 → 490, 252 → 280) and spans x 428 to 499.
TEST(SymbolLayout, ClicksHitCategoriesAndItems) {
  using K = PanelHit::Kind;
  struct Case {
    PanelKind kind;
    std::size_t items;
    int scroll, x, y;
    K hit;
    std::size_t index;
  } cases[] = {
      {PanelKind::Emoji, 48, 0, 6, 6, K::Category, 0},
      {PanelKind::Emoji, 48, 0, 109, 6 + 24 * 9 + 23, K::Category, 9},
      {PanelKind::Emoji, 48, 0, 50, 6 + 24 * 10, K::Nothing, 0},  // below the last emoji category
      {PanelKind::Symbols, 143, 0, 50, 6 + 24 * 17, K::Category, 17},
      {PanelKind::Symbols, 143, 0, 5, 30, K::Nothing, 0},  // left margin
      {PanelKind::Symbols, 143, 0, 50, 5, K::Nothing, 0},  // top margin
      {PanelKind::Symbols, 143, 0, 110, 6, K::Item, 0},
      {PanelKind::Symbols, 143, 0, 499, 6, K::Item, 12},
      {PanelKind::Symbols, 143, 0, 500, 6, K::Nothing, 0},  // right of the grid
      {PanelKind::Symbols, 143, 0, 140, 36, K::Item, 14},
      {PanelKind::Symbols, 143, 0, 110 + 30 * 10, 6 + 30 * 10, K::Item, 140},
      {PanelKind::Symbols, 143, 0, 110 + 30 * 11, 6 + 30 * 10, K::Item, 141},  // second-last item
      {PanelKind::Symbols, 143, 0, 110, 6 + 30 * 11, K::Nothing, 0},  // below the last full row
      {PanelKind::Symbols, 378, 15, 110, 6, K::Item, 195},                     // scrolled
      {PanelKind::Symbols, 378, 15, 110, 455, K::Item, 377},
      {PanelKind::Symbols, 378, 15, 140, 455, K::Nothing, 0},  // after the last item
      {PanelKind::Symbols, 378, 15, 110, 456, K::Nothing, 0},  // below the grid
      {PanelKind::Symbols, 378, 15, 500 - 72, 490 - 25, K::Close, 0},  // "× 关闭" in the footer
      {PanelKind::Symbols, 378, 15, 499, 490 - 4, K::Close, 0},
      {PanelKind::Symbols, 378, 15, 500 - 73, 490 - 14, K::Nothing, 0},  // left of it
      {PanelKind::Emoji, 48, 0, 470, 280 - 14, K::Close, 0},             // a shorter panel's footer
      {PanelKind::Emoji, 48, 0, 470, 490 - 14, K::Nothing, 0},
  };
  for (const Case& c : cases) {
    const PanelHit hit = hit_test(c.kind, c.items, c.scroll, c.x, c.y);
    EXPECT_EQ(hit.kind, c.hit) << c.x << "," << c.y;
    if (hit.kind == c.hit && c.hit != K::Nothing) {
      EXPECT_EQ(hit.index, c.index) << c.x << "," << c.y;
    }
  }
}

// One notch moves one row whatever the delta: negative or zero goes down, positive goes up. The
// result stays within 0…rows − 15, so 30 rows allow up to 15 and a 4-row category stays at 0.
TEST(SymbolLayout, WheelMovesOneRowWithinTheCategory) {
  struct Case {
    int scroll, delta, rows, expected;
  } cases[] = {
      {0, -120, 30, 1},  {14, -120, 30, 15}, {15, -120, 30, 15},  // at most rows - 15
      {0, 0, 30, 1},                                              // a zero delta scrolls down
      {3, 120, 30, 2},   {3, 960, 30, 2},                         // one row whatever the size
      {0, 120, 30, 0},   {0, -120, 4, 0},                         // nothing to scroll
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scroll_after_wheel(c.scroll, c.delta, c.rows), c.expected)
        << c.scroll << " " << c.delta << " " << c.rows;
  }
}

// Visible items are at most 15 rows of 13 starting at scroll × 13: 195 at scroll 0, the remaining
// 378 − 195 = 183 at scroll 15, none at 30. visible_rows is the rows left after scrolling, at most
// 15 and never below 0. Cell n is column n % 13, row n / 13, so 194 sits at 110 + 360, 6 + 420.
TEST(SymbolLayout, VisibleItemsAndWhereTheyAreDrawn) {
  const auto& maths = SYMBOL_CATEGORIES[5].items;
  EXPECT_EQ(visible_items(maths, 0).size(), 195u);
  EXPECT_EQ(visible_items(maths, 15).size(), 378u - 195u);
  EXPECT_EQ(visible_items(maths, 15).front(), maths[195]);
  EXPECT_TRUE(visible_items(maths, 30).empty());
  EXPECT_EQ(visible_rows(30, 15), 15);
  EXPECT_EQ(visible_rows(4, 0), 4);
  EXPECT_EQ(visible_rows(4, 9), 0);

  EXPECT_EQ(category_rect(0), (screen::Area{6, 6, 110, 30}));
  EXPECT_EQ(category_rect(9), (screen::Area{6, 222, 110, 246}));
  EXPECT_EQ(cell_rect(0), (screen::Area{110, 6, 140, 36}));
  EXPECT_EQ(cell_rect(14), (screen::Area{140, 36, 170, 66}));
  EXPECT_EQ(cell_rect(194), (screen::Area{470, 426, 500, 456}));
}

}  // namespace
}  // namespace tarnel::symbols
