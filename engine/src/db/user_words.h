// The user's learned and added words (table user_word of the user database).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "base/result.h"
#include "db/db.h"

namespace tarnel {

// Weight stored with a word when it is first learned.
inline constexpr int64_t kLearnedWeight = 100000;

struct KeyedUserWord {
  std::string word;
  int64_t seq = 0;
};

// Records a choice: a new (key, word) gets the learned weight, an existing one
// keeps its weight and becomes the most recent. The key is stored as the
// syllable table spells it (zhanlue as zhanlve), as queries read it; so is the
// key of a removal. Fails when there is no user database (nothing can be
// stored) or with the database's message.
Status learn_user_word(Db& db, std::string_view key, std::string_view word);

// The words learned under exactly this key, most recently learned first, so
// that choosing a word keeps it in front. Empty without a user database or on
// any read failure.
std::vector<KeyedUserWord> user_words_for_key(Db& db, std::string_view key);

// The user-word operations of the C interface: learning a choice (nothing for
// an empty key or word), adding, removing, clearing and listing (oldest first).
void learn_word(Db& db, std::string_view key, std::string_view word);
Status add_user_word(Db& db, std::string_view key, std::string_view word);
Result<int64_t> remove_user_word(Db& db, std::string_view key, std::string_view word);
Status clear_user_words(Db& db);
std::vector<UserWord> list_user_words(Db& db);

}  // namespace tarnel
