/*
 * Keeps, for each (key, word) pair, the changes still owed to the user database, in a map ordered
 * by key, so the pairs of one key form one range. learn and remove record these changes, and each
 * learning is stamped with a rising order number. find, learned_for_key and learned_in_order let
 * readers see the held words in the meantime. Storing goes through first_steps, which hands out
 * removals first and then learnings oldest first. stored is then called with those steps once they
 * are written, and drops only what they cover.
 */
#include "db/held_words.h"

#include <algorithm>

namespace tarnel {

bool HeldWords::learn(std::string_view key, std::string_view word) {
  auto it = changes_.find(PairView(key, word));
  if (it == changes_.end()) {
    // Only a new pair counts against the bound: learning a pair that is already held always
    // succeeds.
    if (changes_.size() >= kMaxHeldWords) return false;
    it = changes_.emplace(Pair(key, word), HeldChange{}).first;
  }
  it->second.learned = true;
  // Learning again moves the pair to the newest place: learn A, B, A gives orders 1, 2, 3, so
  // learned_for_key lists A first.
  it->second.order = ++last_order_;
  return true;
}

bool HeldWords::remove(std::string_view key, std::string_view word, bool stored_too) {
  auto it = changes_.find(PairView(key, word));
  // Read before the flags change, so the result reports the learning that was held on entry.
  const bool was_learned = it != changes_.end() && it->second.learned;
  if (stored_too) {
    if (it == changes_.end()) it = changes_.emplace(Pair(key, word), HeldChange{}).first;
    it->second.remove_stored = true;
    it->second.learned = false;
  } else if (it != changes_.end()) {
    // A held learning may be on its way into the file as the worker stores
    // it: its row is removed after it.
    if (it->second.learned) it->second.remove_stored = true;
    it->second.learned = false;
    // A pair with no change left is dropped, so the map holds only work still owed.
    if (!it->second.remove_stored) changes_.erase(it);
  }
  return was_learned;
}

const HeldChange* HeldWords::find(std::string_view key, std::string_view word) const {
  const auto it = changes_.find(PairView(key, word));
  return it == changes_.end() ? nullptr : &it->second;
}

std::vector<std::string> HeldWords::learned_for_key(std::string_view key) const {
  std::vector<std::pair<uint64_t, std::string>> found;
  // Pairs are ordered by key first: the pairs of one key are one range.
  for (auto it = changes_.lower_bound(PairView(key, {})); it != changes_.end() && it->first.first == key; ++it)
    if (it->second.learned) found.emplace_back(it->second.order, it->first.second);
  // Highest order first: the newest learning comes first.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& [order, word] : found) out.push_back(std::move(word));
  return out;
}

std::vector<HeldWord> HeldWords::first_steps(size_t limit) const {
  std::vector<HeldWord> out;
  for (const auto& [pair, change] : changes_)
    if (change.remove_stored && out.size() < limit) out.push_back({pair.first, pair.second, true});
  // Only the oldest learned pairs that fit are sorted: the steps are taken
  // under the lock that keys take too.
  std::vector<std::pair<uint64_t, const Pair*>> learned;
  for (const auto& [pair, change] : changes_)
    if (change.learned) learned.emplace_back(change.order, &pair);
  // out.size() never exceeds limit here, so the subtraction cannot wrap.
  const size_t room = std::min(limit - out.size(), learned.size());
  std::partial_sort(learned.begin(), learned.begin() + static_cast<std::ptrdiff_t>(room), learned.end());
  for (size_t i = 0; i < room; ++i)
    out.push_back({learned[i].second->first, learned[i].second->second, false, learned[i].first});
  return out;
}

void HeldWords::stored(const std::vector<HeldWord>& steps) {
  for (const HeldWord& step : steps) {
    const auto it = changes_.find(PairView(step.key, step.word));
    if (it == changes_.end()) continue;
    if (step.remove)
      it->second.remove_stored = false;
    else if (it->second.order == step.order)
      it->second.learned = false;
    if (!it->second.remove_stored && !it->second.learned) changes_.erase(it);
  }
  // Counts every step handed in, including those whose pair was no longer held.
  stored_count_ += steps.size();
}

std::vector<HeldWord> HeldWords::learned_in_order() const {
  std::vector<std::pair<uint64_t, HeldWord>> found;
  for (const auto& [pair, change] : changes_)
    if (change.learned) found.push_back({change.order, {pair.first, pair.second}});
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HeldWord> out;
  out.reserve(found.size());
  for (auto& [order, word] : found) out.push_back(std::move(word));
  return out;
}

}  // namespace tarnel
