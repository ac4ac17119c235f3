/*
 * Layout, scrolling, paging and parsing rules for the user-dictionary window, computed from plain
 * values. The engine's JSON text is read by parse_dict_rows, parse_list_words and
 * parse_user_words, and flag_dict_rows marks rows by value against those lists. user_dict_layout
 * places every control from the client size. The scroll and page helpers clamp each request
 * against the row and page counts.
 */
#include "userdict_window/user_dict_model.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace tarnel {
namespace {

using nlohmann::json;

json parse_array(std::string_view text) {
  // Parsed without exceptions, so malformed text, or anything that is not an array, becomes an
  // empty array.
  json j = json::parse(text, nullptr, false);
  return j.is_array() ? j : json::array();
}

std::string string_member(const json& e, const char* key) {
  if (!e.is_object()) return {};
  const auto it = e.find(key);
  // A missing key or a non-string value gives an empty string.
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

UserDictLayout user_dict_layout(int w, int h, int note_height) {
  UserDictLayout l{};
  // The list leaves a row above the buttons to the status line, and above
  // that the note's band with a gap of 4 on either side.
  const int note_room = note_height > 0 ? note_height + 4 : 0;
  // Example: h = 600 with a 40-high note leaves 600 - 196 - 44 = 360 for the list, and never less
  // than one row.
  l.list_height = std::max(h - 196 - note_room, kDictRowHeight);
  l.note = {12, h - 80 - note_height, w - 24, note_height};
  l.visible_rows = std::max(l.list_height / kDictRowHeight, 1);
  l.scroll_bar = {w - 26, kDictListTop, 14, l.list_height};
  l.status_line = {12, h - 76, w - 24, 32};
  // a, b and c split the inner width 30/24/12 percent among the word, pinyin and weight boxes, and
  // s is where the save button starts. Example: w = 800 gives an inner width of 776, so a = 232, b
  // = 186, c = 93 and s = 673.
  l.a = ((w - 24) * 30) / 100;
  l.b = ((w - 24) * 24) / 100;
  l.c = ((w - 24) * 12) / 100;
  l.s = l.a + l.b + l.c + 162;
  // Save and delete split what is left after s, at least 56 each; for w = 800, (800 - 673 - 18) /
  // 2 = 54, which is raised to 56.
  l.bw = std::max((w - l.s - 18) / 2, 56);
  l.controls = {
      {kDictSearchBox, {60, 10, w - 156, 28}},
      {kDictSearchButton, {w - 88, 10, 76, 28}},
      {kDictWordBox, {60, 50, l.a, 28}},
      {kDictPinyinBox, {l.a + 108, 50, l.b, 28}},
      {kDictWeightBox, {l.a + l.b + 156, 50, l.c, 28}},
      {kDictSaveButton, {l.s, 50, l.bw, 28}},
      {kDictDeleteButton, {l.s + l.bw + 6, 50, l.bw, 28}},
      {kDictPrevButton, {12, h - 38, 84, 26}},
      {kDictNextButton, {104, h - 38, 84, 26}},
      {kDictBlockButton, {196, h - 38, 64, 26}},
      {kDictPinButton, {268, h - 38, 64, 26}},
      {kDictUnblockButton, {340, h - 38, 64, 26}},
  };
  // The first two columns take 30% and 46% of w - 38, and the last takes the rest up to w - 26,
  // never less than zero.
  const int p = ((w - 38) * 30) / 100;
  const int q = ((w - 38) * 46) / 100;
  l.column_x[0] = 12;
  l.column_width[0] = p;
  l.column_x[1] = p + 12;
  l.column_width[1] = q;
  l.column_x[2] = p + q + 12;
  l.column_width[2] = std::max(w - 26 - l.column_x[2], 0);
  return l;
}

ScrollBarInfo user_dict_scroll_info(std::size_t rows, int visible_rows, std::int32_t scroll) {
  const int n = static_cast<int>(rows);
  // The range runs from 0 to the last row index, and the position is clamped to at most rows -
  // visible_rows; for example, 50 rows with 20 visible give max 49 and a position of at most 30.
  const int max = n <= 1 ? 0 : n - 1;
  const int top = std::max(n - visible_rows, 0);
  return {max, visible_rows, std::clamp<int>(scroll, 0, top)};
}

std::int32_t user_dict_scroll(std::int32_t scroll, std::size_t rows, int visible_rows, ScrollRequest request,
                              int thumb, int wheel_delta) {
  // The arithmetic is done in long long, so scroll plus or minus a page cannot overflow before the
  // clamp to 0..m.
  const long long m = std::max<long long>(static_cast<long long>(rows) - visible_rows, 0);
  long long next = scroll;
  switch (request) {
    case ScrollRequest::LineUp: next = scroll - 1LL; break;
    case ScrollRequest::LineDown: next = scroll + 1LL; break;
    case ScrollRequest::PageUp: next = scroll - static_cast<long long>(visible_rows); break;
    case ScrollRequest::PageDown: next = scroll + static_cast<long long>(visible_rows); break;
    case ScrollRequest::Thumb: next = thumb; break;
    case ScrollRequest::Top: next = 0; break;
    case ScrollRequest::Bottom: next = m; break;
    case ScrollRequest::Other: next = scroll; break;
    // One line per 120 units, with a positive delta moving up; integer division drops partial
    // notches, so -240 moves down two rows.
    case ScrollRequest::Wheel: next = scroll - static_cast<long long>(wheel_delta / 120); break;
  }
  return static_cast<std::int32_t>(std::clamp<long long>(next, 0, m));
}

std::optional<std::size_t> user_dict_row_at(int y, std::int32_t scroll) {
  if (y < kDictListTop) return std::nullopt;
  // The index counts over the whole list, not the visible rows, and it can run past the end.
  // Example: y = kDictListTop + 2 * kDictRowHeight + 1 with scroll 10 gives 12.
  const long long index = (y - kDictListTop) / kDictRowHeight + static_cast<long long>(scroll);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

std::string dict_row_word_text(const DictRow& row) {
  if (row.blocked) return "[禁] " + row.value;
  if (row.pinned) return "[顶] " + row.value;
  if (row.learned) return "[学] " + row.value;
  return row.value;
}

std::string user_dict_empty_text(const std::string& query) {
  return query.empty() ? "词库为空" : "无匹配结果 — 只支持前缀匹配（词的开头几个字 或 拼音开头）";
}

std::string user_dict_status_line(const UserDictState& s) {
  // Ceiling division with at least one page: 0 rows shows 1/1, and kDictPageRows + 1 rows gives
  // two pages.
  const std::uint64_t pages = s.total == 0 ? 1 : (s.total - 1) / kDictPageRows + 1;
  const std::string where = std::to_string(s.page + 1) + "/" + std::to_string(pages);
  std::string line = s.query.empty()
                         ? "全库共 " + std::to_string(s.total) + " 条 · 第 " + where + " 页"
                         : "「" + s.query + "」 共 " + std::to_string(s.total) + " 条 · 第 " + where + " 页";
  if (!s.blocked_words.empty() || !s.pinned_words.empty() || !s.user_words.empty()) {
    line += " · 屏蔽 " + std::to_string(s.blocked_words.size()) + " · 置顶 " + std::to_string(s.pinned_words.size()) +
            " · 学过 " + std::to_string(s.user_words.size());
  }
  return line;
}

std::vector<DictRow> parse_dict_rows(std::string_view text) {
  std::vector<DictRow> rows;
  for (const json& e : parse_array(text)) {
    DictRow row;
    row.key = string_member(e, "key");
    row.value = string_member(e, "value");
    if (e.is_object()) {
      const auto it = e.find("weight");
      // Only integers that fit in int64 are taken; larger unsigned values and non-integers leave
      // the row's default weight.
      if (it != e.end() && it->is_number_integer() &&
          !(it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        row.weight = it->get<std::int64_t>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> parse_list_words(std::string_view text) {
  std::vector<std::string> words;
  for (const json& e : parse_array(text)) {
    std::string word;
    if (e.is_object()) {
      const auto v = e.find("value");
      if (v != e.end() && v->is_string()) {
        word = v->get<std::string>();
      } else {
        word = string_member(e, "word");
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> parse_user_words(std::string_view text) {
  std::vector<std::string> words;
  for (const json& e : parse_array(text)) {
    std::string word = string_member(e, "value");
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

void flag_dict_rows(std::vector<DictRow>& rows, const std::vector<std::string>& blocked,
                    const std::vector<std::string>& pinned, const std::vector<std::string>& user_words) {
  for (DictRow& r : rows) {
    r.blocked = contains(blocked, r.value);
    r.pinned = contains(pinned, r.value);
    r.learned = contains(user_words, r.value);
  }
}

std::optional<std::int64_t> parse_dict_weight(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // The magnitude, with room for INT64_MIN.
  std::uint64_t magnitude = 0;
  // The digits were checked above, so from_chars can fail here only on uint64 overflow.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // Negated in unsigned arithmetic, so a magnitude of INT64_MAX + 1 maps to INT64_MIN without
    // signed overflow.
    return magnitude == 0 ? 0 : static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

bool dict_weight_too_large(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // True only for a non-negative run of digits that does not fit in int64, which separates "too
  // large" from "not a number".
  return !parse_dict_weight(text);
}

std::optional<std::size_t> user_dict_page_after(std::size_t page, std::uint64_t total, int delta) {
  // last is the index of the final page; a move that clamps back onto the current page returns
  // none, for example page 0 with delta -1.
  const long long last = total > 0 ? static_cast<long long>((total - 1) / kDictPageRows) : 0;
  const long long next = std::clamp<long long>(static_cast<long long>(page) + delta, 0, last);
  if (next == static_cast<long long>(page)) return std::nullopt;
  return static_cast<std::size_t>(next);
}

}  // namespace tarnel
