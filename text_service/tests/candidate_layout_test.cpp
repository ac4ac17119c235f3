#include "candidate_window/candidate_layout.h"

#include <gtest/gtest.h>

#include <array>

namespace tarnel::candwin {
namespace {

TEST(CandidateLayout, PageWords) {
  std::vector<std::string> words;
  for (int i = 0; i < 12; ++i) words.push_back("w" + std::to_string(i));
  EXPECT_EQ(page_words(words, 10, 5), (std::vector<std::string>{"w10", "w11"}));
  EXPECT_EQ(page_words(words, 5, 5).front(), "w5");
  EXPECT_EQ(page_words(words, 5, 5).size(), 5u);
  EXPECT_TRUE(page_words(words, 12, 5).empty());
}

// An item of `chars` characters `char_width` pixels wide each, numbered
// with a label `label_width` wide; rows 23 px high.
MeasuredItem item_of(int chars, int char_width, int label_width = 10) {
  MeasuredItem m{{label_width, 20}, {chars * char_width, 23}, {}};
  for (int i = 1; i <= chars; ++i) m.breaks.push_back({static_cast<std::size_t>(i), i * char_width});
  return m;
}

std::vector<MeasuredItem> items_of(std::initializer_list<int> chars, int char_width = 17) {
  std::vector<MeasuredItem> items;
  for (int n : chars) items.push_back(item_of(n, char_width));
  return items;
}

// What is drawn where: per piece its line, x, width and units, the end of
// a whole word written as its length; then the window's size.
std::vector<std::array<int, 5>> drawn(const PageLayout& layout, std::span<const MeasuredItem> items) {
  std::vector<std::array<int, 5>> out{{layout.width, layout.height, 0, 0, 0}};
  for (const ItemPlacement& item : layout.items) {
    const std::size_t units = items[item.index].breaks.empty() ? 0 : items[item.index].breaks.back().units;
    for (const WordPiece& p : item.pieces) {
      out.push_back({p.line, p.x, p.width, static_cast<int>(p.begin),
                     static_cast<int>(p.end == kWholeWord ? units : p.end)});
    }
  }
  return out;
}

TEST(CandidateLayout, FirstItemHighlightedAndStepping) {
  const std::vector<MeasuredItem> items(3, MeasuredItem{{8, 20}, {34, 23}, {}});
  const PageLayout layout = lay_out_page(items, 0, 1024);
  ASSERT_EQ(layout.items.size(), 3u);
  const ItemPlacement& first = layout.items[0];
  EXPECT_EQ(first.label_x, 12);
  ASSERT_EQ(first.pieces.size(), 1u);
  EXPECT_EQ(first.pieces[0].x, 12 + 8 + 4);
  EXPECT_EQ(first.pieces[0].end, kWholeWord);
  EXPECT_TRUE(first.selected);
  EXPECT_EQ(first.highlight, (std::vector<Box>{{6, 39, 12 + 8 + 34 + 10, 23 + 47}}));
  EXPECT_FALSE(layout.items[1].selected);
  EXPECT_TRUE(layout.items[1].highlight.empty());
  EXPECT_EQ(layout.items[1].label_x, 12 + 8 + 34 + 26);
  EXPECT_EQ(layout.width, kWidth);
  EXPECT_EQ(layout.height, kHeight);
}

// Five words of 200 px: four fit on a line of 1024 (the fourth ends at 934,
// 18 px of highlight and margin before 952), the fifth starts the next line;
// a page on two lines takes the whole width.
TEST(CandidateLayout, AnItemThatWouldReachPastTheEdgeStartsTheNextLine) {
  const std::vector<MeasuredItem> items(5, item_of(10, 20));
  const PageLayout layout = lay_out_page(items, 0, 1024);
  ASSERT_EQ(layout.items.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layout.items[i].line, 0) << i;
  EXPECT_EQ(layout.items[3].label_x, 720);
  EXPECT_EQ(layout.items[4].line, 1);
  EXPECT_EQ(layout.items[4].label_x, 12);
  EXPECT_EQ(layout.width, 1024);
  EXPECT_EQ(layout.line_step, 32);
  EXPECT_EQ(layout.height, kHeight + 32);
  EXPECT_EQ(row_y(1, layout.line_step), 43 + 32);
}

// A word wider than a line goes on under its start: 100 characters of 17 px
// from x = 26 in 1024 px are 57 characters (969 px, ending 18 px short of
// the edge) and then the other 43; the highlight follows both pieces.
TEST(CandidateLayout, AWordWiderThanALineIsBrokenBetweenCharacters) {
  const std::vector<MeasuredItem> items{item_of(100, 17), item_of(2, 17)};
  const PageLayout layout = lay_out_page(items, 0, 1024);
  const ItemPlacement& sentence = layout.items[0];
  ASSERT_EQ(sentence.pieces.size(), 2u);
  EXPECT_EQ(sentence.pieces[0].begin, 0u);
  EXPECT_EQ(sentence.pieces[0].end, 57u);
  EXPECT_EQ(sentence.pieces[0].width, 969);
  EXPECT_EQ(sentence.pieces[1].begin, 57u);
  EXPECT_EQ(sentence.pieces[1].end, 100u);
  EXPECT_EQ(sentence.pieces[1].x, 26);
  EXPECT_EQ(sentence.pieces[1].line, 1);
  ASSERT_EQ(sentence.highlight.size(), 2u);
  EXPECT_EQ(sentence.highlight[0], (Box{6, 39, 26 + 969 + 6, 39 + 31}));
  EXPECT_EQ(sentence.highlight[1], (Box{20, 39 + 32, 26 + 731 + 6, 39 + 32 + 31}));
  // The next item follows the end of the sentence on its last line.
  EXPECT_EQ(layout.items[1].line, 1);
  EXPECT_EQ(layout.items[1].label_x, 26 + 731 + 22);
  EXPECT_EQ(layout.width, 1024);
  EXPECT_EQ(layout.height, kHeight + 32);
}

// Whatever the words and the screen, every item of the page is placed, whole,
// inside the window, no two on top of each other, and the window is no wider
// than the screen.
TEST(CandidateLayout, EveryItemOfThePageIsDrawnInsideTheWindow) {
  const struct {
    const char* name;
    std::vector<MeasuredItem> items;
    int max_width;
    int lines;
  } cases[] = {
      {"short words keep the usual width", items_of({2, 2, 1, 1, 1}), 1024, 1},
      {"long words widen the window", items_of({6, 6, 6, 6, 6}), 1024, 1},
      {"nine single characters", items_of({1, 1, 1, 1, 1, 1, 1, 1, 1}), 1024, 1},
      {"a sentence and long beginnings", items_of({38, 30, 30, 28, 26}), 1024, 4},
      {"the same on a wider screen", items_of({38, 30, 30, 28, 26}), 1280, 3},
      {"a sentence wider than the screen", items_of({56, 3, 2, 1, 1}), 640, 3},
      {"a long word after a short one", items_of({2, 50, 1}), 800, 3},
      {"a screen narrower than the window", items_of({10, 10, 10}), 300, 2},
      {"one character per line", items_of({3}, 400), 460, 3},
      {"words that just fill a line each", items_of({49, 49}, 20), 1024, 2},
      {"a word a pixel wider than its line", items_of({49, 1}, 20), 1023, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PageLayout layout = lay_out_page(c.items, 0, c.max_width);
    ASSERT_EQ(layout.items.size(), c.items.size());
    EXPECT_GE(layout.width, kWidth);
    EXPECT_LE(layout.width, std::max(c.max_width, kWidth));
    int lines = 0;
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
      const ItemPlacement& item = layout.items[i];
      const MeasuredItem& m = c.items[i];
      EXPECT_EQ(item.index, i);
      EXPECT_GE(item.label_x, kTextLeft);
      std::size_t next = 0;
      for (const WordPiece& piece : item.pieces) {
        EXPECT_EQ(piece.begin, next) << "item " << i;
        next = piece.end;
        EXPECT_GE(piece.x, kTextLeft);
        EXPECT_LE(piece.x + piece.width, layout.width - kTextLeft) << "item " << i << " runs past the window";
        EXPECT_LE(row_y(piece.line, layout.line_step) + m.word.height + 4, layout.height);
        lines = std::max(lines, piece.line + 1);
      }
      EXPECT_EQ(next, m.breaks.back().units) << "item " << i << " is not drawn whole";
      if (i > 0) {
        const WordPiece& before = layout.items[i - 1].pieces.back();
        EXPECT_TRUE(item.line > before.line || item.label_x >= before.x + before.width + 22) << "item " << i;
      }
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(layout.height, kHeight + (lines - 1) * layout.line_step);
    // The window measures the characters only of a word that outruns a
    // line: what it draws is the same.
    std::vector<MeasuredItem> measured = c.items;
    for (MeasuredItem& m : measured) {
      if (!word_outruns_line(m.label, m.word, c.max_width)) m.breaks.clear();
    }
    EXPECT_EQ(drawn(lay_out_page(measured, 0, c.max_width), c.items), drawn(layout, c.items));
  }
}

TEST(CandidateLayout, HintCorner) {
  EXPECT_TRUE(hits_hint(kWidth - 70, 34, kWidth));
  EXPECT_TRUE(hits_hint(kWidth - 1, 0, kWidth));
  EXPECT_FALSE(hits_hint(kWidth - 71, 10, kWidth));
  EXPECT_FALSE(hits_hint(kWidth - 10, 35, kWidth));
}

// A reading of 10-pixel letters beside a 50-pixel hint: 460 - 12 - 50 - 8 -
// 12 leaves 378 pixels, 37 letters; longer readings keep their end behind a
// 12-pixel ellipsis.
TEST(CandidateLayout, LongReadingLosesItsStartNotItsEnd) {
  const int room = reading_room(kWidth, 50);
  EXPECT_EQ(room, 378);
  auto extents_of = [](std::size_t letters) {
    std::vector<int> extents;
    for (std::size_t i = 1; i <= letters; ++i) extents.push_back(static_cast<int>(i) * 10);
    return extents;
  };
  struct Case {
    std::size_t letters;
    int room;
    std::size_t cut;
  } cases[] = {
      {0, 378, 0},   {37, 378, 0},  // fits: nothing left out, no ellipsis
      {38, 378, 2},  // 12 + 36 letters = 372: two letters make room for the ellipsis
      {45, 378, 9},  {200, 378, 164},
      {5, 15, 5},    // not even one letter beside the ellipsis
  };
  for (const Case& c : cases) {
    const auto extents = extents_of(c.letters);
    const std::size_t cut = reading_cut(extents, c.room, 12);
    EXPECT_EQ(cut, c.cut) << c.letters << " letters in " << c.room;
    if (cut >= 2 && cut < c.letters) {
      EXPECT_LE(12 + extents.back() - extents[cut - 1], c.room) << "drawn past the hint";
      EXPECT_GT(12 + extents.back() - extents[cut - 2], c.room) << "more left out than needed";
    }
  }
  EXPECT_EQ(reading_room(60, 50), 0) << "never negative";
}

}  // namespace
}  // namespace tarnel::candwin
