#include "syllable/syllable.h"

#include <algorithm>

namespace tarnel {

namespace {

constexpr std::string_view kSyllableList =
#include "syllable/syllable_list.inc"
    ;

bool matches_at(std::string_view text, size_t pos, std::string_view syl) {
  return pos + syl.size() <= text.size() && text.compare(pos, syl.size(), syl) == 0;
}

// reachable[p]: the text from p to the end splits exactly. With initials, a
// lone initial letter also counts as a piece.
std::vector<char> reachability(const std::vector<std::string_view>& syllables, std::string_view text,
                               bool with_initials) {
  const size_t n = text.size();
  std::vector<char> reachable(n + 1, 0);
  reachable[n] = 1;
  for (size_t p = n; p-- > 0;) {
    for (std::string_view s : syllables) {
      if (matches_at(text, p, s) && reachable[p + s.size()]) {
        reachable[p] = 1;
        break;
      }
    }
    if (!reachable[p] && with_initials && is_initial_letter(text[p]) && reachable[p + 1]) reachable[p] = 1;
  }
  return reachable;
}

}  // namespace

std::string_view syllable_list_text() { return kSyllableList; }

bool is_initial_letter(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::string_view("bcdfghjklmnpqrstwxyz").find(c) != std::string_view::npos && c != '\0';
}

SyllableTable build_syllable_table() {
  SyllableTable table;
  std::string_view rest = kSyllableList;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    table.syllables.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  std::stable_sort(table.syllables.begin(), table.syllables.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return table;
}

std::optional<std::vector<std::string>> segment_syllables(const std::vector<std::string_view>& syllables,
                                                          std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  const std::vector<char> reachable = reachability(syllables, text, false);
  if (!reachable[0]) return std::nullopt;
  for (size_t p = 0; p < text.size();) {
    for (std::string_view s : syllables) {
      if (matches_at(text, p, s) && reachable[p + s.size()]) {
        out.emplace_back(s);
        p += s.size();
        break;
      }
    }
  }
  return out;
}

bool splits_with_initials(const SyllableTable& table, std::string_view text) {
  if (text.empty()) return false;
  return reachability(table.syllables, text, true)[0] != 0;
}

std::vector<std::string> segment_lenient(const SyllableTable& table, std::string_view text) {
  if (auto exact = segment_syllables(table.syllables, text)) return std::move(*exact);
  std::vector<std::string> out;
  for (size_t p = 0; p < text.size();) {
    bool matched = false;
    for (std::string_view s : table.syllables) {
      if (matches_at(text, p, s)) {
        out.emplace_back(s);
        p += s.size();
        matched = true;
        break;
      }
    }
    if (!matched) ++p;
  }
  return out;
}

bool is_full_pinyin(const SyllableTable& table, std::string_view text) {
  return !text.empty() && segment_syllables(table.syllables, text).has_value();
}

}  // namespace tarnel
