// What typed text is: pinyin, a single letter, or letters that are not pinyin.
#pragma once

#include <string_view>

#include "syllable/syllable.h"

namespace tarnel {

enum ClassifyResult : int { kClassEmpty = 0, kClassPinyin = 1, kClassNotPinyin = 2, kClassSingleLetter = 3 };

// allow_initials: a split into syllables and initial letters counts as pinyin.
ClassifyResult classify_letters(const SyllableTable& table, std::string_view text, bool allow_initials);

}  // namespace tarnel
