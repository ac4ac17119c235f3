// The word manager's changes to the user database: each made whole in one
// write transaction or not at all, waiting no longer than a key for another
// program's lock, since the word manager runs on the application's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "base/result.h"
#include "db/db.h"

namespace tarnel {

// Why a user-database write could not be done.
inline constexpr const char* kNoUserDbMessage = "用户数据目录不可写（user.db 打不开）";
inline constexpr const char* kUserDbLockedMessage = "用户词库正被其他程序占用，请稍后再试";

// How long an edit waits for another program's lock on the dictionary: as
// long as the user database's brief wait.
inline constexpr int kEditBusyMs = 10;

// Runs `change` on the user database inside BEGIN IMMEDIATE ... COMMIT; a
// failed change is rolled back. Refused with kUserDbLockedMessage when another
// program holds the file (also while the database waits to be opened again),
// with kNoUserDbMessage when there is none.
Result<int64_t> edit_user_db(Db& db, const std::function<Result<int64_t>(Connection& user)>& change);

// The dictionary opened to be written, with the same brief wait.
Result<Connection> open_dictionary_to_edit(Db& db);

// The failure to report for a statement that failed on `c`.
std::string edit_failure(const Connection& c);

}  // namespace tarnel
