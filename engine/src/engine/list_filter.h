// Candidate pools and the black/white-list filter applied to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/word_lists.h"
#include "engine/engine.h"

namespace tarnel {

// Word → weight; each word once.
using Pool = std::unordered_map<std::string, int64_t>;

// Added to the weight of a white-listed word.
inline constexpr int64_t kWhitelistBoost = 10'000'000;

// Inserts the word, or raises its weight when the new one is strictly higher.
void merge_keep_max(Pool& pool, std::string word, int64_t weight);

// a + b without overflow: weights come from the database and may be extreme.
int64_t saturating_add(int64_t a, int64_t b);

// The black and white lists as they stand, read once for a whole query: each
// read is a scan of both tables.
struct WordLists {
  WordSet black;
  WordSet white;
};
WordLists read_word_lists(Engine& e);

// Drops black-listed words and boosts white-listed ones. The lists are read
// afresh for every query, so a list change takes effect at the next one.
Pool filter_by_lists(const WordLists& lists, Pool pool);

}  // namespace tarnel
