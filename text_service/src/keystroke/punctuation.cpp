/*
 * Maps punctuation and digit keys to the text they type and alternates full-width double quotes
 * through a flag the caller holds. Lookup is a linear scan over a fixed table that picks one of
 * four columns by Shift and the Chinese-punctuation flag. The keypad operators skip the table;
 * only the keypad decimal point reuses the period row.
 */
#include "keystroke/punctuation.h"

#include <array>

namespace tarnel::keys {
namespace {

struct PunctRow {
  VKey key;
  std::string_view ascii, ascii_shift, chinese, chinese_shift;
};

// There is one row per key code, and each key appears once, so the first match is the only one.
// The columns are ASCII, ASCII shifted, Chinese and Chinese shifted.
constexpr std::array<PunctRow, 21> kPunctTable{{
    {48, "0", ")", "0", "）"},   {49, "1", "!", "1", "！"},   {50, "2", "@", "2", "＠"},
    {51, "3", "#", "3", "＃"},   {52, "4", "$", "4", "￥"},   {53, "5", "%", "5", "％"},
    {54, "6", "^", "6", "……"},   {55, "7", "&", "7", "＆"},   {56, "8", "*", "8", "＊"},
    {57, "9", "(", "9", "（"},   {186, ";", ":", "；", "："}, {187, "=", "+", "=", "+"},
    {188, ",", "<", "，", "《"}, {189, "-", "_", "-", "——"},  {190, ".", ">", "。", "》"},
    {191, "/", "?", "/", "？"},  {192, "`", "~", "·", "～"},  {219, "[", "{", "【", "{"},
    {220, "\\", "|", "、", "|"}, {221, "]", "}", "】", "}"},  {222, "'", "\"", "‘", "“"},
}};

}  // namespace

std::optional<std::string_view> map_punctuation(VKey key, bool shift, bool chinese_punct) {
  for (const PunctRow& row : kPunctTable) {
    if (row.key != key) continue;
    if (chinese_punct) return shift ? row.chinese_shift : row.chinese;
    return shift ? row.ascii_shift : row.ascii;
  }
  return std::nullopt;
}

std::optional<std::string_view> map_keypad_symbol(VKey key, bool chinese_punct) {
  switch (key) {
    case kNumpadDecimal: return map_punctuation(kPeriod, false, chinese_punct);
    case kNumpadMultiply: return "*";
    case kNumpadAdd: return "+";
    case kNumpadSubtract: return "-";
    case kNumpadDivide: return "/";
    default: return std::nullopt;
  }
}

// `open` is in and out: a caller starting with true gets “, then ”, then “ again.
std::string_view next_double_quote(bool& open) {
  std::string_view quote = open ? "“" : "”";
  open = !open;
  return quote;
}

}  // namespace tarnel::keys
