/*
 * Merges candidate words into pools and filters pools by the black and white lists, which are read
 * once per query. The filter builds a new pool that skips black-listed words and adds a saturating
 * boost to white-listed ones.
 */
#include "engine/list_filter.h"

#include <limits>


namespace tarnel {

void merge_keep_max(Pool& pool, std::string word, int64_t weight) {
  auto [it, inserted] = pool.try_emplace(std::move(word), weight);
  if (!inserted && it->second < weight) it->second = weight;
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // On overflow the sign of b gives the direction: max + 1 stays max, and min + (-1) stays min.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

WordLists read_word_lists(Engine& e) {
  return {load_list_set(e.db, WordList::Black), load_list_set(e.db, WordList::White)};
}

Pool filter_by_lists(const WordLists& lists, Pool pool) {
  const WordSet& black = lists.black;
  const WordSet& white = lists.white;
  // With both lists empty, the pool is returned as it is and no copy is built.
  if (black.empty() && white.empty()) return pool;
  Pool out;
  out.reserve(pool.size());
  for (auto& [word, weight] : pool) {
    if (black.contains(word)) continue;
    const int64_t w = white.contains(word) ? saturating_add(weight, kWhitelistBoost) : weight;
    out.emplace(word, w);
  }
  return out;
}

}  // namespace tarnel
