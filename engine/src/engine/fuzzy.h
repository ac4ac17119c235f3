// Fuzzy pinyin: one typed syllable also finds a neighbouring syllable (z/zh,
// an/ang, ...), as named by the engine's rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "syllable/syllable.h"

namespace tarnel {

// The text itself, then each accepted variant once, in the order formed. A
// variant swaps the initial at the start or the final at the end of the text
// under one rule and must itself be exactly one syllable; rule texts that are
// not understood give nothing.
std::vector<std::string> fuzzy_variants(const std::vector<std::string>& rules, const SyllableTable& table,
                                        std::string_view text);

}  // namespace tarnel
