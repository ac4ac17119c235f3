// The two fixed catalogues of the symbol and emoji panel: categories in the
// order the panel lists them, items in grid order, each typed exactly as
// stored. Read-only static data; nothing builds or changes them at run time.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace tarnel {

struct SymbolCategory {
  std::string_view name;                   // shown in the category column
  std::span<const std::string_view> items;  // UTF-8, one item per grid cell
};

// Symbols: 18 categories, 2,652 items, each one code point, all distinct.
extern const std::array<SymbolCategory, 18> SYMBOL_CATEGORIES;
// Emoji: 10 categories, 402 items, each one code point without a variation
// selector except two flag sequences in "符号"; items repeat across categories.
extern const std::array<SymbolCategory, 10> EMOJI_CATEGORIES;

}  // namespace tarnel
