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

}  // namespace tarnel
