// The user-dictionary window's record and its portable rules: layout, rows
// read from the engine's JSON, painted texts, scrolling, paging and input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

inline constexpr int kDictPageRows = 20;
inline constexpr int kDictRowHeight = 28;
inline constexpr int kDictListTop = 116;

// Control ids.
enum UserDictControl : int {
  kDictScrollBar = 2007,
  kDictSearchBox = 2008,
  kDictSearchButton = 2009,
  kDictWordBox = 2010,
  kDictPinyinBox = 2011,
  kDictWeightBox = 2012,
  kDictSaveButton = 2013,
  kDictDeleteButton = 2014,
  kDictPrevButton = 2015,
  kDictNextButton = 2016,
  kDictBlockButton = 2017,
  kDictPinButton = 2018,
  kDictUnblockButton = 2019,
};

struct DictRow {
  std::string key;    // pinyin
  std::string value;  // word
  std::int64_t weight = 0;
  bool blocked = false;
  bool pinned = false;   // on the white list
  bool learned = false;  // among the words the user typed (user words)
  bool operator==(const DictRow&) const = default;
};

struct UserDictState {
  void* window = nullptr;  // the window (HWND), none when closed
  std::optional<std::size_t> selected;
  std::vector<DictRow> rows;
  std::string query;
  std::vector<std::string> blocked_words;
  std::vector<std::string> pinned_words;
  std::vector<std::string> user_words;
  std::string message;
  std::string note;  // on a damaged user database, from the window's opening: drawn above the status line
  std::size_t page = 0;
  std::uint64_t total = 0;
  std::int32_t scroll = 0;
  bool open = false;
};

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

struct ControlPlace {
  int id;
  Rect rect;
};

struct UserDictLayout {
  int list_height;  // L
  int visible_rows;  // V
  int a, b, c, s, bw;
  Rect scroll_bar;
  Rect status_line;  // its own row under the list: the counts at the left, the message at the right
  Rect note;         // the band of the note between the list and the status line; no height when none
  std::vector<ControlPlace> controls;  // 2008 .. 2019
  // Header columns: x and width of pinyin, word and weight.
  int column_x[3];
  int column_width[3];
};

// note_height: the height of the note's band (0 without a note); the list
// gives up as much, keeping one row.
UserDictLayout user_dict_layout(int client_width, int client_height, int note_height = 0);

// Scroll bar range for n rows: maximum (0 for 0 or 1 rows) and the clamped position.
struct ScrollBarInfo {
  int max, page, pos;
};
ScrollBarInfo user_dict_scroll_info(std::size_t rows, int visible_rows, std::int32_t scroll);

enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom, Other, Wheel };
// The new first visible row, clamped to [0, max(n - V, 0)]. thumb is the
// thumb position; wheel_delta the signed wheel delta (whole notches of 120 count).
std::int32_t user_dict_scroll(std::int32_t scroll, std::size_t rows, int visible_rows, ScrollRequest request,
                              int thumb = 0, int wheel_delta = 0);

// The row under a press at y (client coordinates), before comparing with the rows.
std::optional<std::size_t> user_dict_row_at(int y, std::int32_t scroll);

// Painted texts.
std::string dict_row_word_text(const DictRow& row);
std::string user_dict_empty_text(const std::string& query);
std::string user_dict_status_line(const UserDictState& s);

// Engine JSON: rows of a search page; words of a black/white list ("value", else "word");
// words of the user list ("value"). Anything but an array gives nothing.
std::vector<DictRow> parse_dict_rows(std::string_view json);
std::vector<std::string> parse_list_words(std::string_view json);
std::vector<std::string> parse_user_words(std::string_view json);
// Marks rows blocked (black list), pinned (white list) and learned (user words).
void flag_dict_rows(std::vector<DictRow>& rows, const std::vector<std::string>& blocked,
                    const std::vector<std::string>& pinned, const std::vector<std::string>& user_words);

// A weight typed in the weight box: optional sign, digits, signed 64-bit; none otherwise.
std::optional<std::int64_t> parse_dict_weight(std::string_view text);
// Digits (after an optional "+") naming a weight beyond the signed 64-bit range.
bool dict_weight_too_large(std::string_view text);

// The page after moving by delta within the total; none when it stays.
std::optional<std::size_t> user_dict_page_after(std::size_t page, std::uint64_t total, int delta);

}  // namespace tarnel
