// The user's learned and added words (table user_word of the user database).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "base/result.h"
#include "db/db.h"
#include "db/word_lists.h"

namespace tarnel {

struct KeyedUserWord {
  std::string word;
  int64_t seq = 0;
};

// Why a word was refused: the user database is locked and the held words
// have reached their bound. (A list entry refused for the lock alone says
// kUserDbLockedMessage.)
inline constexpr const char* kUserDbBusyMessage = "用户词库正被其他程序占用，暂存的词已满，请稍后再试";

// The failure is one of those two refusals because another program holds the
// user database: nothing is wrong with the word, it may be tried again later.
inline bool refused_as_busy(const std::string& error) {
  return error == kUserDbBusyMessage || error == kUserDbLockedMessage;
}

// Where a word went: into the user database, or among the held words (stored
// once the other program lets go of the file).
enum class Stored { Now, Held };

// Records a choice: a new (key, word) gets the learned weight, an existing one
// keeps its weight and becomes the most recent. The key is stored as the
// syllable table spells it (zhanlue as zhanlve), as queries read it; so is the
// key of a removal. A word the database cannot take within the wait (locked,
// or read-only for a moment) is held. Fails when there is no user database
// (nothing can be stored), when the held words are at their bound, or with
// the database's message.
Result<Stored> learn_user_word(Db& db, std::string_view key, std::string_view word, Wait wait);

// Stores a learned word on the connection, the key as the table spells it;
// false with the connection's error.
bool store_learned_word(Connection& user, std::string_view key, std::string_view word);

// The words learned under exactly this key, most recently learned first, so
// that choosing a word keeps it in front: held words, then stored ones. Only
// the held ones without a user database or while it cannot be read.
std::vector<KeyedUserWord> user_words_for_key(Db& db, std::string_view key);

// What remove_user_word answers for a removal it holds until the file is free.
inline constexpr int64_t kRemovalHeld = 2;

// The user-word operations of the C interface: learning a choice on a key
// (nothing for an empty key or word), adding, removing, clearing and listing
// (oldest first, the held words last).
void learn_word(Db& db, std::string_view key, std::string_view word);
Result<Stored> add_user_word(Db& db, std::string_view key, std::string_view word);
Result<int64_t> remove_user_word(Db& db, std::string_view key, std::string_view word);
Status clear_user_words(Db& db);
std::vector<UserWord> list_user_words(Db& db);

}  // namespace tarnel
