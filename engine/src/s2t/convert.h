// Simplified/traditional conversion: longest phrase first, then character by
// character, over a table parsed once per process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnel {

struct ConvTable {
  std::unordered_map<char32_t, char32_t> chars;
  // Keys and values are views into the constant table text.
  std::unordered_map<std::string_view, std::string_view> phrases;
  std::unordered_set<char32_t> phrase_starts;
  size_t max_phrase_len = 1;
};

// Parses "source<TAB>target" lines; the text must outlive the table.
ConvTable parse_conv_table(std::string_view text);

// The shared tables, parsed on first use.
const ConvTable& simplified_to_traditional();
const ConvTable& traditional_to_simplified();

bool needs_conversion(const ConvTable& table, std::string_view text);
std::string convert_with_table(const ConvTable& table, std::string_view text);

}  // namespace tarnel
