// Older versions stored keys as typed, with lue and nue where the lookups
// now spell lve and nve (zhanlue): such rows were never offered nor
// removable. They are spelled as the lookups spell them, once per database.
#include "db/respelling.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "syllable/syllable.h"

namespace tarnel {

namespace {

constexpr const char* kUSpelledKeys = "key GLOB '*[ln]ue*'";

// Rows of a table whose key the lookups spell otherwise: (rowid, new key).
std::vector<std::pair<int64_t, std::string>> respelled_keys(Connection& c, const char* table) {
  std::vector<std::pair<int64_t, std::string>> out;
  Statement st = c.prepare_once(std::string("SELECT rowid, key FROM ") + table + " WHERE " + kUSpelledKeys);
  while (st && st.step()) {
    if (!st.is_utf8_text(1)) continue;
    std::string spelled = spelled_as_table(st.text_view(1));
    if (spelled != st.text_view(1)) out.emplace_back(st.int64(0), std::move(spelled));
  }
  return out;
}

}  // namespace

bool recorded(Connection& c, const char* record) {
  Statement st = c.prepare_once("SELECT 1 FROM meta WHERE key = ?1");
  return st && st.bind(1, record).step();
}

bool record(Connection& c, const char* record) {
  Statement st = c.prepare_once("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, datetime('now'))");
  return st && st.bind(1, record).run();
}

bool respell_user_word_keys(Connection& user) {
  for (const auto& [rowid, key] : respelled_keys(user, "user_word")) {
    Statement move = user.prepare_once(
        "INSERT INTO user_word (key, value, weight, seq) SELECT ?1, value, weight, seq FROM user_word WHERE rowid = ?2 "
        "ON CONFLICT(key, value) DO UPDATE SET seq = max(seq, excluded.seq)");
    Statement drop = user.prepare_once("DELETE FROM user_word WHERE rowid = ?1");
    if (!move || !move.bind(1, key).bind(2, rowid).run() || !drop || !drop.bind(1, rowid).run()) return false;
  }
  return true;
}

// The dictionary allows several rows of one key and word: each is respelled.
bool respell_phrase_keys(Connection& dict) {
  for (const auto& [rowid, key] : respelled_keys(dict, "phrase")) {
    Statement st = dict.prepare_once("UPDATE phrase SET key = ?1 WHERE rowid = ?2");
    if (!st || !st.bind(1, key).bind(2, rowid).run()) return false;
  }
  return true;
}

void read_older_spellings_as_the_lookups_do(Connection& dict) {
  if (recorded(dict, kRespelledRecord)) return;
  const auto rows = respelled_keys(dict, "main.phrase");
  if (rows.empty()) return;
  // Temporary objects live in the connection's own temporary database, which
  // a read-only connection may write; a name there hides main's.
  if (!dict.exec("CREATE TEMP TABLE respelled_phrase (old_rowid INTEGER PRIMARY KEY, key TEXT, value TEXT, "
                 "weight INTEGER, jp TEXT);")
           .ok())
    return;
  for (const auto& [rowid, key] : rows) {
    Statement st = dict.prepare_once(
        "INSERT INTO temp.respelled_phrase SELECT rowid, ?1, value, weight, jp FROM main.phrase WHERE rowid = ?2");
    if (!st || !st.bind(1, key).bind(2, rowid).run()) {
      (void)dict.exec("DROP TABLE temp.respelled_phrase;");
      return;
    }
  }
  (void)dict.exec(
      "CREATE INDEX temp.respelled_phrase_key ON respelled_phrase (key, weight);"
      "CREATE TEMP VIEW phrase AS SELECT key, value, weight, jp FROM main.phrase "
      "WHERE rowid NOT IN (SELECT old_rowid FROM temp.respelled_phrase) "
      "UNION ALL SELECT key, value, weight, jp FROM temp.respelled_phrase;");
}

void respell_dictionary_before_edit(Connection& writable, Connection& reader) {
  if (!writable.exec(kMetaTableSql).ok()) return;
  change_once(writable, kRespelledRecord, [&] { return respell_phrase_keys(writable); });
  if (recorded(writable, kRespelledRecord))
    (void)reader.exec("DROP VIEW IF EXISTS temp.phrase; DROP TABLE IF EXISTS temp.respelled_phrase;");
}

}  // namespace tarnel
