// Candidate pools and the black/white-list filter applied to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Drops black-listed words and boosts white-listed ones; both lists are read
// afresh on each call, so a list change takes effect at the next query.
Pool filter_by_lists(Engine& e, Pool pool);

}  // namespace tarnel
