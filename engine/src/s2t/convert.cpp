/*
 * Converts text between simplified and traditional script. parse_conv_table turns tab-separated
 * rows into a per-character map and a phrase map, and each shared table is parsed once, on first
 * use, through a function-local static. convert_script picks a table by script code and copies the
 * text unchanged when needs_conversion finds nothing to map. Otherwise convert_with_table tries
 * the longest phrase at each character before falling back to the character map.
 */
#include "s2t/convert.h"

#include <algorithm>
#include <vector>

#include "engine/operations.h"
#include "base/text.h"
#include "s2t/tables.h"

namespace tarnel {

namespace {

// A decoded character and where its bytes start in the source text.
struct CharAt {
  char32_t cp;
  size_t offset;
};

// Takes each character's byte length from its lead byte alone: below 0x80 one, below 0xE0 two,
// below 0xF0 three, else four. A piece that decode_utf8 yields nothing for becomes U+FFFD and
// keeps its offset.
std::vector<CharAt> chars_with_offsets(std::string_view text) {
  std::vector<CharAt> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const auto cps = decode_utf8(text.substr(i, len));
    out.push_back({cps.empty() ? char32_t{0xFFFD} : cps.front(), i});
    i += len;
  }
  return out;
}

// A one-character key maps to the first character of its value; a longer key goes to the phrase
// map under its bytes and records its first character, so lookups only try phrases where one can
// start. A repeated key overwrites the earlier row.
void add_row(ConvTable& table, std::string_view key, std::string_view value) {
  const auto key_chars = decode_utf8(key);
  if (key_chars.empty()) return;
  if (key_chars.size() == 1) {
    const auto value_chars = decode_utf8(value);
    if (!value_chars.empty()) table.chars[key_chars.front()] = value_chars.front();
    return;
  }
  table.phrases[key] = value;
  table.phrase_starts.insert(key_chars.front());
  table.max_phrase_len = std::max(table.max_phrase_len, key_chars.size());
}

}  // namespace

ConvTable parse_conv_table(std::string_view text) {
  ConvTable table;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    // Only a carriage return that ends a line before its line feed goes.
    if (eol != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t tab = line.find('\t');
    // Lines without a tab, blank ones included, are skipped.
    if (tab == std::string_view::npos) continue;
    std::string_view value = line.substr(tab + 1);
    // A second tab and anything after it are dropped from the value.
    value = value.substr(0, value.find('\t'));
    add_row(table, line.substr(0, tab), value);
  }
  return table;
}

const ConvTable& simplified_to_traditional() {
  static const ConvTable table = parse_conv_table(simplified_to_traditional_text());
  return table;
}

const ConvTable& traditional_to_simplified() {
  static const ConvTable table = parse_conv_table(traditional_to_simplified_text());
  return table;
}

bool needs_conversion(const ConvTable& table, std::string_view text) {
  for (char32_t cp : decode_utf8(text))
    if (table.chars.contains(cp) || table.phrase_starts.contains(cp)) return true;
  return false;
}

std::string convert_with_table(const ConvTable& table, std::string_view text) {
  const std::vector<CharAt> chars = chars_with_offsets(text);
  auto byte_at = [&](size_t index) { return index < chars.size() ? chars[index].offset : text.size(); };
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < chars.size();) {
    if (table.phrase_starts.contains(chars[i].cp)) {
      bool matched = false;
      // Tries lengths from the table's longest phrase, capped by the characters left, down to two.
      // For example, with max_phrase_len 4 and 3 characters left it tries 3, then 2. A match emits
      // the phrase's value and skips all its characters.
      for (size_t j = std::min(table.max_phrase_len, chars.size() - i); j >= 2 && !matched; --j) {
        const std::string_view key = text.substr(chars[i].offset, byte_at(i + j) - chars[i].offset);
        if (auto it = table.phrases.find(key); it != table.phrases.end()) {
          out += it->second;
          i += j;
          matched = true;
        }
      }
      if (matched) continue;
    }
    const auto it = table.chars.find(chars[i].cp);
    append_utf8(out, it != table.chars.end() ? it->second : chars[i].cp);
    ++i;
  }
  return out;
}

std::string convert_script(uint8_t script, std::string_view text) {
  if (text.empty()) return {};
  const ConvTable* table = script == kScriptTraditional   ? &simplified_to_traditional()
                           : script == kScriptSimplified ? &traditional_to_simplified()
                                                         : nullptr;
  // Any other script code yields a copy of the input.
  if (!table || !needs_conversion(*table, text)) return std::string(text);
  return convert_with_table(*table, text);
}

}  // namespace tarnel
