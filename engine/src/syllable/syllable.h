// The pinyin syllable inventory and the segmentations built on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// All syllables, longest first (equal lengths keep list order). Views into a
// constant text compiled into the library.
struct SyllableTable {
  std::vector<std::string_view> syllables;
};

SyllableTable build_syllable_table();

// The constant inventory text (one line per initial-letter group).
std::string_view syllable_list_text();

// Leftmost-longest split that can still be completed; absent when none exists.
std::optional<std::vector<std::string>> segment_syllables(const std::vector<std::string_view>& syllables,
                                                          std::string_view text);

// Whether the text splits into pieces that are each a syllable or one initial letter.
bool splits_with_initials(const SyllableTable& table, std::string_view text);

// Exact split when there is one, else a greedy split that skips unmatched bytes.
std::vector<std::string> segment_lenient(const SyllableTable& table, std::string_view text);

// Non-empty text with an exact split.
bool is_full_pinyin(const SyllableTable& table, std::string_view text);

// b c d f g h j k l m n p q r s t w x y z, either case.
bool is_initial_letter(char c);

}  // namespace tarnel
