// The keys older versions stored as typed (zhanlue for zhanlve): respelled
// once in the user database, read under the new spelling from a dictionary
// that a load must not write; and the meta records that say a one-time change
// was made.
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

// Loading never writes a dictionary: one an older version edited, which
// lacks the record and holds rows under the older spelling, is read under the
// lookups' spelling through `phrase` of this connection alone (a temporary
// view over main.phrase); nothing is made for any other.
void read_older_spellings_as_the_lookups_do(Connection& dict);

// An edit writes the dictionary anyway: its keys are respelled in the file
// first (once, recorded), and `reader` then reads the file as it is.
void respell_dictionary_before_edit(Connection& writable, Connection& reader);

}  // namespace tarnel
