#include "db/user_schema.h"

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

}  // namespace tarnel
