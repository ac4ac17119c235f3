#include "candidate_window/candidate_layout.h"

#include <gtest/gtest.h>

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

TEST(CandidateLayout, FirstItemHighlightedAndStepping) {
  const std::vector<TextExtent> labels(3, {8, 20});
  const std::vector<TextExtent> words(3, {34, 23});
  auto items = place_items(labels, words, 0, kWidth);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label_x, 12);
  EXPECT_EQ(items[0].word_x, 12 + 8 + 4);
  EXPECT_TRUE(items[0].selected);
  EXPECT_EQ(items[0].hl_left, 6);
  EXPECT_EQ(items[0].hl_top, 39);
  EXPECT_EQ(items[0].hl_right, 12 + 8 + 34 + 10);
  EXPECT_EQ(items[0].hl_bottom, 23 + 47);
  EXPECT_FALSE(items[1].selected);
  EXPECT_EQ(items[1].label_x, 12 + 8 + 34 + 26);
}

TEST(CandidateLayout, StopsOnceXReachesRightMargin) {
  // Each item advances x by 200: 12 -> 212 -> 412 (>= 410): the third is
  // never placed, the second is placed whole even though it runs past.
  const std::vector<TextExtent> labels(5, {10, 20});
  const std::vector<TextExtent> words(5, {164, 20});
  EXPECT_EQ(place_items(labels, words, 0, kWidth).size(), 2u);
  // A single very wide first item is still drawn.
  const std::vector<TextExtent> wide{{10, 20}};
  const std::vector<TextExtent> wide_word{{900, 20}};
  EXPECT_EQ(place_items(wide, wide_word, 0, kWidth).size(), 1u);
}

TEST(CandidateLayout, PageWidthShowsEveryItemOfThePage) {
  const struct {
    const char* name;
    std::vector<TextExtent> labels, words;
  } cases[] = {
      {"short words keep the usual width", std::vector<TextExtent>(5, {8, 20}), std::vector<TextExtent>(5, {34, 23})},
      {"long words widen the window", std::vector<TextExtent>(5, {10, 20}), std::vector<TextExtent>(5, {164, 20})},
      {"one long word", {{10, 20}}, {{900, 20}}},
      {"nine items", std::vector<TextExtent>(9, {8, 20}), std::vector<TextExtent>(9, {51, 20})},
      {"nine single characters", std::vector<TextExtent>(9, {8, 20}), std::vector<TextExtent>(9, {17, 20})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = page_width(c.labels, c.words);
    EXPECT_GE(width, kWidth);
    const auto items = place_items(c.labels, c.words, 0, width);
    ASSERT_EQ(items.size(), c.words.size());
    EXPECT_LE(items.back().word_x + c.words.back().width, width - kTextLeft);
  }
  const std::vector<TextExtent> labels(5, {8, 20}), words(5, {34, 23});
  EXPECT_EQ(page_width(labels, words), kWidth);
  // The least width that places them all: one pixel less loses the last item.
  const std::vector<TextExtent> nine_labels(9, {8, 20}), nine_words(9, {17, 20});
  EXPECT_EQ(page_width(nine_labels, nine_words), 471);
  EXPECT_EQ(place_items(nine_labels, nine_words, 0, 470).size(), 8u);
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
