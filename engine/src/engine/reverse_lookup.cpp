// Pinyin of a written word: the most heavily weighted reading of each character,
// run together. Every character must have a reading of its own.
#include <sqlite3.h>

#include "engine/operations.h"
#include "base/text.h"

namespace tarnel {

namespace {

constexpr const char* kTopReadingSql = "SELECT key FROM pinyin WHERE value=?1 ORDER BY weight DESC LIMIT 1";

std::optional<std::string> top_reading(Connection& dict, std::string_view character) {
  Statement st = dict.cached(kTopReadingSql);
  if (!st) return std::nullopt;
  st.bind(1, character);
  if (!st.step() || st.column_type(0) != SQLITE_TEXT) return std::nullopt;
  std::string key = st.text(0);
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace

std::optional<std::string> pinyin_for_word(Engine& e, std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::string result;
  std::string character;
  for (char32_t cp : decode_utf8(word)) {
    character.clear();
    append_utf8(character, cp);
    auto key = top_reading(e.db.dict_db, character);
    if (!key) return std::nullopt;
    result += *key;
  }
  return result;
}

}  // namespace tarnel
