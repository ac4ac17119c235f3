// The dictionary lookups: each is one statement from the dictionary
// connection's cache of prepared statements and returns (word, weight) pairs,
// highest weight first, at most `count` of them. A failed lookup (a statement
// that cannot be prepared, for example a missing table) comes back as a failed
// Result; callers treat it as an empty list. Rows whose value is not UTF-8 text
// or whose weight is not an integer are skipped; a read error ends the list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "base/result.h"
#include "db/connection.h"
#include "db/db.h"
#include "syllable/syllable.h"

namespace tarnel {

using WordWeights = std::vector<Candidate>;
using Lookup = Result<WordWeights>;

// Phrases whose key equals `key`.
Lookup phrases_for_key(Connection& dict, std::string_view key, int64_t count);
// A phrase with its initials (jp), one letter per syllable of its reading.
struct PhraseWithInitials {
  Candidate phrase;
  std::string initials;
};
// Phrases whose key equals `key`, with their initials.
Result<std::vector<PhraseWithInitials>> phrases_with_initials_for_key(Connection& dict, std::string_view key,
                                                                      int64_t count);
// A phrase read from a key: the key, the phrase and its initials.
struct KeyedPhrase {
  std::string key;
  Candidate phrase;
  std::string initials;
};
inline constexpr size_t kKeysAtOnce = 9;

// The best `per_key` phrases of each of at most kKeysAtOnce keys, with their
// keys and initials, highest weight first within a key: one statement for all.
Result<std::vector<KeyedPhrase>> best_phrases_for_keys(Connection& dict, std::span<const std::string> keys,
                                                       int64_t per_key);

// Phrases whose initials (jp) equal `initials`.
Lookup phrases_for_initials(Connection& dict, std::string_view initials, int64_t count);
// Single characters whose pinyin key equals `key`.
Lookup chars_for_key(Connection& dict, std::string_view key, int64_t count);
// Single characters whose initials equal `initials`.
Lookup chars_for_initials(Connection& dict, std::string_view initials, int64_t count);
// Phrases whose key starts with `prefix` (a key range, so the index serves it).
Lookup phrases_for_key_prefix(Connection& dict, std::string_view prefix, int64_t count);
// Single characters whose key starts with `prefix`.
Lookup chars_for_key_prefix(Connection& dict, std::string_view prefix, int64_t count);
// Phrases whose initials begin with `initial` and whose key ends with `tail`,
// with one initial per syllable of the tail plus one for `initial`
// (zguo: jp of two letters, so 中国 is found).
Lookup phrases_for_initial_and_tail(Connection& dict, const SyllableTable& table, std::string_view initial,
                                    std::string_view tail, int64_t count);
// False only when no phrase key, phrase initials or character key starts with
// `prefix`, so that no lookup of a longer text from the same start can find a
// word; true when there is one or when the question cannot be answered.
bool may_have_key_with_prefix(Connection& dict, std::string_view prefix);
// True when a phrase or character key starts with `prefix` (letters on their
// way to a word); false when none does or the question cannot be answered.
bool some_key_starts_with(Connection& dict, std::string_view prefix);
// Words for a Wubi 86 code.
Lookup wubi_words_for_code(Connection& dict, std::string_view code, int64_t count);
// Exact T9 matches first, then matches of the digit prefix; each word once.
WordWeights t9_words_for_digits(Connection& dict, std::string_view digits, int64_t count);
// Largest phrase weight stored for the key; 0 when none or on any failure.
int64_t max_phrase_weight(Connection& dict, std::string_view key);
// The same from the store's dictionary, for the C interface.
Result<int64_t> main_max_weight(Db& db, std::string_view key);

// Exclusive upper bound of the texts that start with `prefix`, in UTF-8 byte
// order: the last character that is not 'z' is raised by one and the rest is
// dropped; all 'z' gives "{"; the empty prefix gives the empty text.
std::string prefix_upper_bound(std::string_view prefix);

// The jp column for a key: first letter of each syllable of its lenient split
// (zhongguo → zg, xi'an → xa); the key's first character when no syllable fits.
std::string initials_of_key(std::string_view key);

}  // namespace tarnel
