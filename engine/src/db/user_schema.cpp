#include "db/user_schema.h"

#include <sqlite3.h>

#include "base/platform.h"
#include "db/older_user_db.h"
#include "db/respelling.h"

namespace tarnel {

void upgrade_user_schema(Connection& user) {
  (void)user.exec("ALTER TABLE user_word ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;");
  // Learning asks for the highest seq on every word: without an index that
  // reads the whole table. Made here, after the upgrade, because an older
  // database gains its seq column only just above.
  (void)user.exec("CREATE INDEX IF NOT EXISTS user_word_seq ON user_word(seq);");
  change_once(user, kRespelledRecord, [&] { return respell_user_word_keys(user); });
}

UserDbOpen open_engine_user_db(const std::filesystem::path& user, const std::filesystem::path& older, int busy_ms,
                               int merge_busy_ms, bool first_try, std::optional<Connection>& out) {
  const UserDbOpen opened = open_user_db(user, busy_ms, first_try, out);
  if (opened != UserDbOpen::Opened) return opened;
  if (sqlite3_db_readonly(out->raw(), "main") != 0) {
    log_line("[tarnel_ime] user db: " + path_to_utf8(user) + " (read only)");
    return opened;
  }
  upgrade_user_schema(*out);
  log_line("[tarnel_ime] user db: " + path_to_utf8(user));
  out->set_busy_timeout(merge_busy_ms);
  merge_old_user_db(*out, older, user);
  return opened;
}

}  // namespace tarnel
