/*
 * Runs each user-database change in one immediate write transaction, committing only when both the
 * change and the commit succeed and otherwise rolling back. The dictionary is opened for edits
 * with the same short lock wait.
 */
#include "db/user_db_edit.h"

namespace tarnel {

std::string edit_failure(const Connection& c) { return failed_busy(c) ? kUserDbLockedMessage : c.last_error(); }

Result<int64_t> edit_user_db(Db& db, const std::function<Result<int64_t>(Connection& user)>& change) {
  // Declared here so whatever user_db_to_write leaves in it lives until the function returns.
  std::optional<UserDbWrite> write;
  Connection* written = user_db_to_write(db, Wait::Brief, write);
  if (!written) return Result<int64_t>::failure(db.user_db_retry ? kUserDbLockedMessage : kNoUserDbMessage);
  Connection& user = *written;
  if (!user.exec("BEGIN IMMEDIATE;").ok()) return Result<int64_t>::failure(edit_failure(user));
  Result<int64_t> done = change(user);
  if (done.ok() && user.exec("COMMIT;").ok()) return done;
  // The change's own error is reported first; only a failed COMMIT reports the connection's error,
  // with a busy failure shown as the locked message.
  const std::string why = done.ok() ? edit_failure(user) : done.error();
  (void)user.exec("ROLLBACK;");
  return Result<int64_t>::failure(why);
}

Result<Connection> open_dictionary_to_edit(Db& db) {
  auto dict = open_writable_dictionary(db);
  if (dict.ok()) dict->set_busy_timeout(kEditBusyMs);
  return dict;
}

}  // namespace tarnel
