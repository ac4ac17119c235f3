#include "candidate_window/candidate_layout.h"

#include <algorithm>

namespace tarnel::candwin {

std::vector<std::string> page_words(const std::vector<std::string>& words, std::size_t page_start,
                                    std::size_t page_size) {
  if (page_start >= words.size()) return {};
  const std::size_t end = std::min(words.size(), page_start + page_size);
  return {words.begin() + static_cast<std::ptrdiff_t>(page_start),
          words.begin() + static_cast<std::ptrdiff_t>(end)};
}

namespace {

// A number is 4 px before its word; the highlight reaches 6 px past either
// end of the item, and the next item starts 22 px after a word's end.
constexpr int kLabelGap = 4;
constexpr int kHighlightPad = 6;
constexpr int kItemGap = 22;
// What a word's end keeps free before the window's edge: the highlight's
// overhang and a margin as wide as the left one.
constexpr int kEndRoom = kHighlightPad + kTextLeft;
// Between the highlights of two lines.
constexpr int kLineGap = 1;

// How many units of the word, from `from` on, fit into `room` pixels: the
// furthest break that does, and at least one break, so that each line
// takes some of the word.
const WordBreak* last_break_within(std::span<const WordBreak> breaks, const WordBreak& from, int room) {
  const WordBreak* chosen = nullptr;
  for (const WordBreak& b : breaks) {
    if (b.units <= from.units) continue;
    if (chosen && b.width - from.width > room) break;
    chosen = &b;
  }
  return chosen;
}

// The pieces of a word whose first piece starts at x on `line`, broken at
// its boundaries where it would reach past max_width; the rest of it goes
// on at `indent`.
std::vector<WordPiece> word_pieces(const MeasuredItem& item, int x, int line, int indent, int max_width) {
  std::vector<WordPiece> pieces;
  WordBreak from;
  const std::size_t units = item.breaks.empty() ? kWholeWord : item.breaks.back().units;
  while (true) {
    const int rest = item.word.width - from.width;
    const WordBreak* to = nullptr;
    if (x + rest + kEndRoom > max_width) to = last_break_within(item.breaks, from, max_width - kEndRoom - x);
    if (!to || to->units >= units) {
      pieces.push_back({from.units, units, x, line, rest});
      return pieces;
    }
    pieces.push_back({from.units, to->units, x, line, to->width - from.width});
    from = *to;
    x = indent;
    ++line;
  }
}

}  // namespace

PageLayout lay_out_page(std::span<const MeasuredItem> items, std::size_t selected, int max_width) {
  PageLayout layout;
  max_width = std::max(max_width, kWidth);
  int row_height = 0;
  for (const MeasuredItem& m : items) row_height = std::max({row_height, m.label.height, m.word.height});
  layout.line_step = row_height + 2 * 4 + kLineGap;

  int x = kTextLeft, line = 0, right = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MeasuredItem& m = items[i];
    // An item that would reach past the edge starts the next line.
    if (x > kTextLeft && x + m.label.width + kLabelGap + m.word.width + kEndRoom > max_width) {
      x = kTextLeft;
      ++line;
    }
    ItemPlacement item;
    item.index = i;
    item.label_x = x;
    item.line = line;
    item.selected = i == selected;
    const int word_x = x + m.label.width + kLabelGap;
    item.pieces = word_pieces(m, word_x, line, kTextLeft + m.label.width + kLabelGap, max_width);
    for (const WordPiece& piece : item.pieces) {
      right = std::max(right, piece.x + piece.width + kEndRoom);
      if (!item.selected) continue;
      const int top = row_y(piece.line, layout.line_step) - 4;
      item.highlight.push_back({(&piece == &item.pieces.front() ? x : piece.x) - kHighlightPad, top,
                                piece.x + piece.width + kHighlightPad, top + m.word.height + 8});
    }
    const WordPiece& last = item.pieces.back();
    x = last.x + last.width + kItemGap;
    line = last.line;
    layout.items.push_back(std::move(item));
  }
  // A page on more lines than one takes the whole width it may: its width then
  // stays put from letter to letter while the page grows, and a window that
  // changes its size on every key costs a round of resizing and repainting.
  layout.width = line > 0 ? max_width : std::clamp(right, kWidth, max_width);
  layout.height = kHeight + line * layout.line_step;
  return layout;
}

bool word_outruns_line(const TextExtent& label, const TextExtent& word, int max_width) {
  return kTextLeft + label.width + kLabelGap + word.width + kEndRoom > std::max(max_width, kWidth);
}

int reading_room(int client_width, int hint_width) {
  return std::max(0, client_width - kHintRight - hint_width - kReadingGap - kTextLeft);
}

std::size_t reading_cut(std::span<const int> extents, int room, int ellipsis_width) {
  if (extents.empty() || extents.back() <= room) return 0;
  const int total = extents.back();
  // Widths grow with the count, so the first cut that fits is the longest tail.
  for (std::size_t cut = 1; cut < extents.size(); ++cut) {
    if (ellipsis_width + total - extents[cut - 1] <= room) return cut;
  }
  return extents.size();
}

bool hits_hint(int x, int y, int client_width) {
  return y <= kSeparatorY && x >= client_width - kHintClickWidth;
}

}  // namespace tarnel::candwin
