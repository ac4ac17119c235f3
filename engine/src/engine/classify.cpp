#include "engine/classify.h"

#include <algorithm>

#include "db/lookups.h"
#include "engine/operations.h"
#include "base/text.h"

namespace tarnel {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Initials count as pinyin only when the dictionary knows a phrase with that
// key or those initials (the text is looked up as typed, case included).
bool dictionary_accepts_initials(Engine& e, std::string_view text) {
  if (auto rows = phrases_for_key(e.db.dict_db, text, 1); rows.ok() && !rows->empty()) return true;
  auto rows = phrases_for_initials(e.db.dict_db, text, 1);
  return rows.ok() && !rows->empty();
}

// Full syllables, then the first letters of one more (jintianw, xiexienim,
// womenzh): the last syllable is being typed. Lower-case letters.
bool ends_in_syllable_begun(const SyllableTable& table, std::string_view letters) {
  constexpr size_t kLongestBegun = 5;  // a syllable has at most six letters
  for (size_t begun = 1; begun < letters.size() && begun <= kLongestBegun; ++begun) {
    const size_t cut = letters.size() - begun;
    const std::string_view start = letters.substr(cut);
    const bool starts_a_syllable = std::any_of(table.syllables.begin(), table.syllables.end(),
                                               [&](std::string_view s) { return s.starts_with(start); });
    if (starts_a_syllable && is_full_pinyin(table, letters.substr(0, cut))) return true;
  }
  return false;
}

}  // namespace

ClassifyResult classify_letters(const SyllableTable& table, std::string_view text, bool allow_initials) {
  if (text.empty()) return kClassEmpty;
  if (!std::all_of(text.begin(), text.end(), is_ascii_letter)) return kClassPinyin;
  if (text.size() == 1) return kClassSingleLetter;
  const std::string letters = spelled_as_table(ascii_lower(text));
  if (segment_syllables(table, letters)) return kClassPinyin;
  return allow_initials && splits_with_initials(table, letters) ? kClassPinyin : kClassNotPinyin;
}

// mode < 0: letters whose last syllable is being typed are pinyin; initials
// are accepted when the dictionary knows them, and letters that begin a
// dictionary key (shenm, jint: a word half typed) are pinyin; 0: initials never
// accepted; > 0: always.
int classify_text(Engine& e, std::string_view typed, int mode) {
  if (mode >= 0) return classify_letters(e.syllables, typed, mode > 0);
  // The dictionary is asked only about letters that are not plainly pinyin.
  const ClassifyResult plain = classify_letters(e.syllables, typed, false);
  if (plain != kClassNotPinyin) return plain;
  const std::string text = spelled_as_table(typed);
  if (ends_in_syllable_begun(e.syllables, spelled_as_table(ascii_lower(typed)))) return kClassPinyin;
  if (dictionary_accepts_initials(e, text) && classify_letters(e.syllables, text, true) == kClassPinyin)
    return kClassPinyin;
  return some_key_starts_with(e.db.dict_db, text) ? kClassPinyin : kClassNotPinyin;
}

}  // namespace tarnel
