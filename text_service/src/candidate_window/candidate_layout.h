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

// A place where a word may go on to the next line: after its first `units`
// UTF-16 units, which are `width` pixels wide.
struct WordBreak {
  std::size_t units = 0;
  int width = 0;
};

// One item of a page measured in the window's font: its number, its word, and
// the word's character boundaries in ascending order (none: never broken).
struct MeasuredItem {
  TextExtent label;
  TextExtent word;
  std::vector<WordBreak> breaks;
};

// The part of a word drawn on one line: units [begin, end) at x; an end of
// kWholeWord runs to the word's end.
inline constexpr std::size_t kWholeWord = static_cast<std::size_t>(-1);
struct WordPiece {
  std::size_t begin = 0, end = 0;
  int x = 0;
  int line = 0;
  int width = 0;
};

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};

struct ItemPlacement {
  std::size_t index = 0;  // within the page
  int label_x = 0;
  int line = 0;  // of the label and the word's first piece
  std::vector<WordPiece> pieces;
  bool selected = false;
  std::vector<Box> highlight;  // one rounded box per piece, when selected
};

// Every item of a page placed, and the window that holds them.
struct PageLayout {
  std::vector<ItemPlacement> items;
  int width = kWidth;
  int height = kHeight;
  int line_step = 0;  // from one candidate row to the next
};

// The words of the current page: from page_start up to page_size of them.
std::vector<std::string> page_words(const std::vector<std::string>& words, std::size_t page_start,
                                    std::size_t page_size);

// Places every item of the page (a digit may choose only what is drawn): left
// to right from x = 12, each on a new line when it would reach past
// `max_width`, and a word wider than a line broken at its character
// boundaries, its rest going on under its start. The window is as wide as
// its line (kWidth at least), or `max_width` when the page takes more lines
// than one, and a line step taller for every line after the first.
PageLayout lay_out_page(std::span<const MeasuredItem> items, std::size_t selected, int max_width);

// Whether a word reaches past `max_width` even at the start of a line, after
// its number: lay_out_page breaks only such a word, so only its character
// boundaries need measuring.
bool word_outruns_line(const TextExtent& label, const TextExtent& word, int max_width);

// The y of the candidate texts on a line.
inline int row_y(int line, int line_step) { return kRowY + line * line_step; }

// Width left for the reading line, from kTextLeft to kReadingGap short of
// the hint drawn right-aligned in a client `client_width` wide.
int reading_room(int client_width, int hint_width);

// How many leading characters of the reading to leave out so that an
// ellipsis and the rest fit into `room`: 0 when the whole reading fits. The
// end is kept because it holds the letters being typed. `extents[i]` is the
// drawn width of the first i + 1 characters; when not even the last one fits
// beside the ellipsis, all of them are left out.
std::size_t reading_cut(std::span<const int> extents, int room, int ellipsis_width);

// Whether a click at (x, y) of the client area hits the handwriting hint.
bool hits_hint(int x, int y, int client_width);

}  // namespace tarnel::candwin
