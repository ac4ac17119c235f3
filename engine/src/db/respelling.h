// The one-time respelling of keys older versions stored as typed (zhanlue for
// zhanlve), and the meta records that say a one-time change was made.
#pragma once

#include "db/connection.h"

namespace tarnel {

inline constexpr const char* kMetaTableSql = "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT);";

// The meta row of this name records that a database's keys were respelled.
inline constexpr const char* kRespelledRecord = "keys spelled as the lookups spell them (lve, nve)";

// Whether the meta table holds the record; writes it (with the time).
bool recorded(Connection& c, const char* record);
bool record(Connection& c, const char* record);

// Runs `change` in one transaction that also records it; nothing is kept
// (and it runs again next time) when any part fails.
template <class Change>
void change_once(Connection& c, const char* name, Change change) {
  if (recorded(c, name) || !c.exec("BEGIN IMMEDIATE;").ok()) return;
  if (change() && record(c, name) && c.exec("COMMIT;").ok()) return;
  (void)c.exec("ROLLBACK;");
}

// Respells the keys of the user_word table: a learned word under the old
// spelling joins the row of the new one when there is one, keeping the later
// of the two recency numbers.
bool respell_user_word_keys(Connection& user);

// Respells the keys of the dictionary's phrase table.
bool respell_phrase_keys(Connection& dict);

}  // namespace tarnel
