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

std::vector<ItemPlacement> place_items(std::span<const TextExtent> label, std::span<const TextExtent> word,
                                       std::size_t selected, int client_width) {
  std::vector<ItemPlacement> items;
  const std::size_t n = std::min(label.size(), word.size());
  int x = kTextLeft;
  for (std::size_t i = 0; i < n; ++i) {
    ItemPlacement item;
    item.index = i;
    item.label_x = x;
    item.word_x = x + label[i].width + 4;
    item.selected = i == selected;
    if (item.selected) {
      item.hl_left = x - 6;
      item.hl_top = kRowY - 4;
      item.hl_right = x + label[i].width + word[i].width + 10;
      item.hl_bottom = word[i].height + kRowY + 4;
    }
    items.push_back(item);
    x += label[i].width + word[i].width + 26;
    if (x >= client_width - 50) break;
  }
  return items;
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

int page_width(std::span<const TextExtent> label, std::span<const TextExtent> word) {
  const std::size_t n = std::min(label.size(), word.size());
  if (n == 0) return kWidth;
  int x = kTextLeft;  // where the last item starts
  for (std::size_t i = 0; i + 1 < n; ++i) x += label[i].width + word[i].width + 26;
  // place_items goes on while x stays short of width - 50; the last item's
  // highlight ends 10 px after its word, and a margin as wide as the left one.
  const int last_end = x + label[n - 1].width + word[n - 1].width + 10 + kTextLeft;
  return std::max({kWidth, x + 51, last_end});
}

bool hits_hint(int x, int y, int client_width) {
  return y <= kSeparatorY && x >= client_width - kHintClickWidth;
}

}  // namespace tarnel::candwin
