// The user's word changes that the user database could not take when they
// were made (another program held it locked): kept in memory, offered and
// listed as the user's words meanwhile, and stored in one transaction once
// the database lets writers in again.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// Weight stored with a word when it is first learned.
inline constexpr int64_t kLearnedWeight = 100000;

// At most this many (key, word) pairs wait; another one is refused.
inline constexpr size_t kMaxHeldWords = 10000;

// What is still to be done to one (key, word) pair, in this order.
struct HeldChange {
  bool remove_stored = false;  // removed while the database was locked
  bool learned = false;        // learned (again) since: stored as the most recent word
  uint64_t order = 0;          // when it was last learned
};

// A held word, its key as the table spells it; as a step of storing them,
// either the removal of its stored row or its learning.
struct HeldWord {
  std::string key;
  std::string word;
  bool remove = false;
};

class HeldWords {
 public:
  bool empty() const { return changes_.empty(); }
  size_t size() const { return changes_.size(); }

  // False when the pair is new and the bound is reached: the word is refused.
  bool learn(std::string_view key, std::string_view word);
  // Forgets a held learning of the pair (true when there was one) and, when
  // `stored_too`, removes the stored row once the database can be written.
  bool remove(std::string_view key, std::string_view word, bool stored_too);
  void clear() { changes_.clear(); }

  // The change held for the pair, if any: its stored row is then not what the
  // user has now (removed, or learned again and offered from here).
  const HeldChange* find(std::string_view key, std::string_view word) const;
  // The words learned under the key, most recent first.
  std::vector<std::string> learned_for_key(std::string_view key) const;
  // The learned pairs, oldest first.
  std::vector<HeldWord> learned_in_order() const;
  // The first `limit` steps of storing the changes in the order they were
  // made: the removals of stored rows, then the learned pairs oldest first
  // (so the last one learned gets the highest seq).
  std::vector<HeldWord> first_steps(size_t limit) const;
  // Forgets steps that are stored now.
  void stored(const std::vector<HeldWord>& steps);
  // How many steps of this episode are stored so far.
  size_t stored_count() const { return stored_count_; }

  // A keystroke tries to store the held words again only from this moment on.
  std::chrono::steady_clock::time_point next_try{};
  // The episode has been logged: once when words are first held, once when
  // the bound is first reached.
  bool logged_held = false;
  bool logged_full = false;

 private:
  using Pair = std::pair<std::string, std::string>;
  using PairView = std::pair<std::string_view, std::string_view>;
  // Compares stored pairs with looked-up views without copying them.
  struct Less {
    using is_transparent = void;
    static PairView view(const Pair& p) { return {p.first, p.second}; }
    static PairView view(const PairView& p) { return p; }
    bool operator()(const auto& a, const auto& b) const { return view(a) < view(b); }
  };
  std::map<Pair, HeldChange, Less> changes_;
  uint64_t last_order_ = 0;
  size_t stored_count_ = 0;
};

}  // namespace tarnel
