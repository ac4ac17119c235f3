// Geometry of the candidate window and the placement of the items of one page.
// Pure arithmetic on measured text sizes, so it is tested without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "panels/palette.h"

namespace tarnel::candwin {

inline constexpr int kWidth = 460;
inline constexpr int kHeight = 74;
inline constexpr int kCaretGap = 4;    // below the composition's bottom edge
inline constexpr int kCursorGap = 20;  // below the mouse cursor (plus kCaretGap)
inline constexpr int kCornerEllipse = 16;
inline constexpr int kTextLeft = 12;
inline constexpr int kTopTextY = 7;
inline constexpr int kSeparatorY = 34;
inline constexpr int kRowY = 43;
inline constexpr int kHintClickWidth = 70;
inline constexpr int kHintRight = 12;   // the hint's right edge from the client's
inline constexpr int kReadingGap = 8;   // between the reading line and the hint

inline constexpr Rgb kBackground = palette::kBackground;
inline constexpr Rgb kPreeditColour{128, 132, 138};
inline constexpr Rgb kHintColour{142, 150, 156};
inline constexpr Rgb kSeparatorColour = palette::kLine;
inline constexpr Rgb kLabelColour{160, 168, 174};
inline constexpr Rgb kWordColour{35, 39, 42};
inline constexpr Rgb kHighlightColour = palette::kAccent;
inline constexpr Rgb kSelectedTextColour{255, 255, 255};

struct TextExtent {
  int width = 0;
  int height = 0;
};

struct ItemPlacement {
  std::size_t index = 0;  // within the page
  int label_x = 0;
  int word_x = 0;
  bool selected = false;
  // Highlight rectangle (left, top, right, bottom); meaningful when selected.
  int hl_left = 0, hl_top = 0, hl_right = 0, hl_bottom = 0;
};

// The words of the current page: from page_start up to page_size of them.
std::vector<std::string> page_words(const std::vector<std::string>& words, std::size_t page_start,
                                    std::size_t page_size);

// Places the items left to right from x = 12; after each item the walk stops
// once x reaches client_width - 50. `label` and `word` hold the measured
// extents of each item's number and word.
std::vector<ItemPlacement> place_items(std::span<const TextExtent> label, std::span<const TextExtent> word,
                                       std::size_t selected, int client_width);

// Width left for the reading line, from kTextLeft to kReadingGap short of
// the hint drawn right-aligned in a client `client_width` wide.
int reading_room(int client_width, int hint_width);

// How many leading characters of the reading to leave out so that an
// ellipsis and the rest fit into `room`: 0 when the whole reading fits. The
// end is kept because it holds the letters being typed. `extents[i]` is the
// drawn width of the first i + 1 characters; when not even the last one fits
// beside the ellipsis, all of them are left out.
std::size_t reading_cut(std::span<const int> extents, int room, int ellipsis_width);

// The window width at which place_items places every item of the page and
// the last one ends inside the window: kWidth, or more for long words.
int page_width(std::span<const TextExtent> label, std::span<const TextExtent> word);

// Whether a click at (x, y) of the client area hits the handwriting hint.
bool hits_hint(int x, int y, int client_width);

}  // namespace tarnel::candwin
