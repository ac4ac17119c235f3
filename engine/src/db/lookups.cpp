/*
 * Runs the dictionary's read queries: each lookup takes a statement from the connection's cache,
 * binds a key or a half-open [prefix, upper bound) range plus a row limit, and steps it. The rows
 * kept are those whose value is UTF-8 text and whose weight is an integer. prefix_upper_bound
 * turns "starts with" into that range so the key index can serve it. ready turns an unprepared or
 * unbound statement into a failed Result carrying the connection's last error, while a step that
 * returns false simply ends the rows, so a read error gives a shorter list rather than a failure.
 * initials_of_key and phrases_for_initial_and_tail rely on the lenient syllable split.
 */
#include "db/lookups.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

#include "base/text.h"

namespace tarnel {

namespace {

// Each statement takes its row limit as its last parameter and orders by weight descending, so
// LIMIT keeps the heaviest rows.
constexpr std::string_view kPhrasesForKey = "SELECT value, weight FROM phrase WHERE key=?1 ORDER BY weight DESC LIMIT ?2";
constexpr std::string_view kPhrasesWithInitialsForKey =
    "SELECT value, weight, jp FROM phrase WHERE key=?1 ORDER BY weight DESC LIMIT ?2";
// One branch per key, each reading its best rows from the (key, weight) index;
// a key left unbound (NULL) matches nothing.
const std::string& best_phrases_for_keys_sql() {
  // Built once on first use: with kKeysAtOnce = 9, parameters ?1 to ?9 are the keys and ?10 is the
  // shared per-key limit, so branch 2 reads "... WHERE key=?2 ORDER BY weight DESC LIMIT ?10";
  // each branch is wrapped in SELECT * FROM (...) so SQLite accepts its own ORDER BY and LIMIT
  // inside a UNION ALL.
  static const std::string sql = [] {
    std::string out;
    for (size_t i = 1; i <= kKeysAtOnce; ++i) {
      if (i > 1) out += " UNION ALL ";
      out += "SELECT * FROM (SELECT key, value, weight, jp FROM phrase WHERE key=?" + std::to_string(i) +
             " ORDER BY weight DESC LIMIT ?" + std::to_string(kKeysAtOnce + 1) + ")";
    }
    return out;
  }();
  return sql;
}
constexpr std::string_view kPhrasesForInitials =
    "SELECT value, weight FROM phrase WHERE jp=?1 ORDER BY weight DESC LIMIT ?2";
// In SQLite, LENGTH of text counts characters, so only single-character entries of the pinyin
// table are returned.
constexpr std::string_view kCharsForKey =
    "SELECT value, weight FROM pinyin WHERE key=?1 AND LENGTH(value)=1 ORDER BY weight DESC LIMIT ?2";
constexpr std::string_view kCharsForInitials =
    "SELECT value, weight FROM pinyin WHERE jp=?1 AND LENGTH(value)=1 ORDER BY weight DESC LIMIT ?2";
constexpr std::string_view kPhrasesForKeyPrefix =
    "SELECT value, weight FROM phrase WHERE key >= ?1 AND key < ?2 ORDER BY weight DESC LIMIT ?3";
constexpr std::string_view kCharsForKeyPrefix =
    "SELECT value, weight FROM pinyin WHERE key >= ?1 AND key < ?2 AND LENGTH(value)=1 ORDER BY weight DESC LIMIT ?3";
// substr(key,-3) compares the key's last three characters with the tail's, narrowing rows in SQL;
// the exact ends_with test on the whole tail is done afterwards in C++.
constexpr std::string_view kInitialAndTailLong =
    "SELECT value, key, weight FROM phrase              WHERE substr(key,-3) = ?1 AND jp >= ?2 AND jp < ?3 AND "
    "length(jp) = ?4              ORDER BY weight DESC LIMIT ?5";
constexpr std::string_view kInitialAndTailShort =
    "SELECT value, key, weight FROM phrase              WHERE jp >= ?1 AND jp < ?2 AND length(jp) = ?3              "
    "ORDER BY weight DESC LIMIT ?4";
constexpr std::string_view kWubiForCode = "SELECT value, weight FROM wubi86 WHERE key=?1 ORDER BY weight DESC LIMIT ?2";
constexpr std::string_view kT9Exact = "SELECT value, weight FROM t9 WHERE t9=?1 ORDER BY weight DESC LIMIT ?2";
constexpr std::string_view kT9Prefix =
    "SELECT value, weight FROM t9 WHERE t9 >= ?1 AND t9 < ?2 ORDER BY weight DESC LIMIT ?3";
// ?1 and ?2 serve all three EXISTS terms, so one pair of binds answers for phrase keys, phrase
// initials and character keys.
constexpr std::string_view kAnyKeyWithPrefix =
    "SELECT EXISTS (SELECT 1 FROM phrase WHERE key >= ?1 AND key < ?2) "
    "OR EXISTS (SELECT 1 FROM phrase WHERE jp >= ?1 AND jp < ?2) "
    "OR EXISTS (SELECT 1 FROM pinyin WHERE key >= ?1 AND key < ?2)";
constexpr std::string_view kSomeKeyWithPrefix =
    "SELECT EXISTS (SELECT 1 FROM phrase WHERE key >= ?1 AND key < ?2) "
    "OR EXISTS (SELECT 1 FROM pinyin WHERE key >= ?1 AND key < ?2)";
constexpr std::string_view kMaxPhraseWeight = "SELECT MAX(weight) FROM phrase WHERE key=?1";

// A row's value (UTF-8 text) and weight (integer); false for a row to skip.
bool read_pair(const Statement& st, int value_col, int weight_col, Candidate& out) {
  // Both columns are checked before anything is written, so a skipped row leaves `out` as it was;
  // callers reuse one Candidate across rows.
  if (!st.is_utf8_text(value_col) || st.column_type(weight_col) != SQLITE_INTEGER) return false;
  out.word.assign(st.text_view(value_col));
  out.weight = st.int64(weight_col);
  return true;
}

// A prepared and bound statement, or the reason it is not.
Result<Statement> ready(Connection& dict, Statement st) {
  // A falsy statement was never prepared (for example, a missing table), and one that is not ok
  // failed a bind; both report the connection's last error.
  if (!st) return Result<Statement>::failure(dict.last_error());
  if (!st.ok()) return Result<Statement>::failure(dict.last_error());
  return Result<Statement>::success(std::move(st));
}

// Steps a bound (value, weight) statement; a read error ends the list quietly.
Lookup collect(Connection& dict, Statement st) {
  auto r = ready(dict, std::move(st));
  if (!r.ok()) return Lookup::failure(r.error());
  WordWeights out;
  Candidate c;
  // step returns false both at the end of the rows and on a read error, so rows read before an
  // error are still returned as a success.
  while (r->step())
    if (read_pair(r.value(), 0, 1, c)) out.push_back(c);
  return Lookup::success(std::move(out));
}

Lookup by_text(Connection& dict, std::string_view sql, std::string_view text, int64_t count) {
  return collect(dict, std::move(dict.cached(sql).bind(1, text).bind(2, count)));
}

Lookup by_range(Connection& dict, std::string_view sql, std::string_view prefix, int64_t count) {
  // For the prefix "ni" the bound is "nj", so key >= 'ni' AND key < 'nj' covers every key
  // beginning with "ni".
  const std::string upper = prefix_upper_bound(prefix);
  return collect(dict, std::move(dict.cached(sql).bind(1, prefix).bind(2, std::string_view(upper)).bind(3, count)));
}

// Byte offset of the start of the last `n` characters of valid UTF-8.
size_t offset_of_last_chars(std::string_view s, size_t n) {
  // Walks back from the end, counting only bytes that are not continuation bytes (10xxxxxx), since
  // each such byte starts a character. For "中国" (6 bytes) and n = 1: bytes 5 and 4 are
  // continuations, byte 3 starts 国, so 3 is returned. n = 0 gives s.size(), and an n beyond the
  // character count gives 0.
  size_t i = s.size();
  while (n > 0 && i > 0) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) --n;
  }
  return i;
}

}  // namespace

Lookup phrases_for_key(Connection& dict, std::string_view key, int64_t count) {
  return by_text(dict, kPhrasesForKey, key, count);
}

Result<std::vector<PhraseWithInitials>> phrases_with_initials_for_key(Connection& dict, std::string_view key,
                                                                      int64_t count) {
  using Rows = Result<std::vector<PhraseWithInitials>>;
  auto r = ready(dict, std::move(dict.cached(kPhrasesWithInitialsForKey).bind(1, key).bind(2, count)));
  if (!r.ok()) return Rows::failure(r.error());
  std::vector<PhraseWithInitials> out;
  PhraseWithInitials row;
  while (r->step())
    if (r->is_utf8_text(2) && read_pair(r.value(), 0, 1, row.phrase)) {
      row.initials.assign(r->text_view(2));
      out.push_back(row);
    }
  return Rows::success(std::move(out));
}

Result<std::vector<KeyedPhrase>> best_phrases_for_keys(Connection& dict, std::span<const std::string> keys,
                                                       int64_t per_key) {
  using Rows = Result<std::vector<KeyedPhrase>>;
  Statement st = dict.cached(best_phrases_for_keys_sql());  // comes back unbound: NULL keys
  // Keys past kKeysAtOnce are ignored; with fewer keys, the remaining key parameters stay unbound
  // and their branches add no rows.
  for (size_t i = 0; i < std::min(keys.size(), kKeysAtOnce); ++i) st.bind(static_cast<int>(i + 1), keys[i]);
  st.bind(static_cast<int>(kKeysAtOnce + 1), per_key);
  auto r = ready(dict, std::move(st));
  if (!r.ok()) return Rows::failure(r.error());
  std::vector<KeyedPhrase> out;
  KeyedPhrase row;
  while (r->step())
    if (r->is_utf8_text(0) && r->is_utf8_text(3) && read_pair(r.value(), 1, 2, row.phrase)) {
      row.key.assign(r->text_view(0));
      row.initials.assign(r->text_view(3));
      out.push_back(row);
    }
  return Rows::success(std::move(out));
}

Lookup phrases_for_initials(Connection& dict, std::string_view initials, int64_t count) {
  return by_text(dict, kPhrasesForInitials, initials, count);
}

Lookup chars_for_key(Connection& dict, std::string_view key, int64_t count) {
  return by_text(dict, kCharsForKey, key, count);
}

Lookup chars_for_initials(Connection& dict, std::string_view initials, int64_t count) {
  return by_text(dict, kCharsForInitials, initials, count);
}

Lookup phrases_for_key_prefix(Connection& dict, std::string_view prefix, int64_t count) {
  return by_range(dict, kPhrasesForKeyPrefix, prefix, count);
}

Lookup chars_for_key_prefix(Connection& dict, std::string_view prefix, int64_t count) {
  return by_range(dict, kCharsForKeyPrefix, prefix, count);
}

bool may_have_key_with_prefix(Connection& dict, std::string_view prefix) {
  const std::string upper = prefix_upper_bound(prefix);
  Statement st = dict.cached(kAnyKeyWithPrefix);
  st.bind(1, prefix).bind(2, std::string_view(upper));
  if (!st || !st.ok() || !st.step()) return true;  // unknown: assume there may be one
  return st.int64(0) != 0;
}

bool some_key_starts_with(Connection& dict, std::string_view prefix) {
  const std::string upper = prefix_upper_bound(prefix);
  Statement st = dict.cached(kSomeKeyWithPrefix);
  st.bind(1, prefix).bind(2, std::string_view(upper));
  return st && st.ok() && st.step() && st.int64(0) != 0;
}

Lookup wubi_words_for_code(Connection& dict, std::string_view code, int64_t count) {
  return by_text(dict, kWubiForCode, code, count);
}

Lookup phrases_for_initial_and_tail(Connection& dict, const SyllableTable& table, std::string_view initial,
                                    std::string_view tail, int64_t count) {
  const size_t tail_chars = utf8_length(tail);
  // One jp letter for the initial and one per syllable of the tail: counting
  // the tail's letters instead would never let zguo reach 中国 (jp zg).
  const auto jp_len = static_cast<int64_t>(segment_lenient(table, tail).size() + 1);
  const std::string upper = prefix_upper_bound(initial);
  // Rows are over-fetched because the SQL matches at most the last three characters of the tail
  // (none for short tails) and the C++ check drops the rest; count 5 reads up to 100 rows.
  const int64_t fetch = count * 20;
  Statement st;
  // For initial "z" the upper bound is "{", so the jp range covers every text starting with z.
  if (tail_chars >= 3) {
    st = dict.cached(kInitialAndTailLong);
    st.bind(1, tail.substr(offset_of_last_chars(tail, 3)))
        .bind(2, initial)
        .bind(3, std::string_view(upper))
        .bind(4, jp_len)
        .bind(5, fetch);
  } else {
    st = dict.cached(kInitialAndTailShort);
    st.bind(1, initial).bind(2, std::string_view(upper)).bind(3, jp_len).bind(4, fetch);
  }
  auto r = ready(dict, std::move(st));
  if (!r.ok()) return Lookup::failure(r.error());
  WordWeights out;
  Candidate c;
  // The loop ends once `count` rows pass the tail check or the rows run out, so fewer than `count`
  // may come back when the filter drops many of the rows fetched.
  while (static_cast<int64_t>(out.size()) < count && r->step()) {
    if (!r->is_utf8_text(1) || !read_pair(r.value(), 0, 2, c)) continue;
    if (r->text_view(1).ends_with(tail)) out.push_back(c);
  }
  return Lookup::success(std::move(out));
}

WordWeights t9_words_for_digits(Connection& dict, std::string_view digits, int64_t count) {
  WordWeights out;
  std::unordered_set<std::string> seen;
  // `out` and `seen` outlive both calls, so the cap on count spans both queries and a word from
  // the exact query is not added again by the prefix query, whose range also contains the exact
  // digits; a statement that fails to prepare adds nothing.
  auto take = [&](Statement st) {
    auto r = ready(dict, std::move(st));
    if (!r.ok()) return;
    Candidate c;
    while (static_cast<int64_t>(out.size()) < count && r->step())
      if (read_pair(r.value(), 0, 1, c) && seen.insert(c.word).second) out.push_back(c);
  };
  // Exact matches are taken first, so they rank ahead of every prefix match whatever their
  // weights.
  take(std::move(dict.cached(kT9Exact).bind(1, digits).bind(2, count)));
  if (static_cast<int64_t>(out.size()) < count) {
    const std::string upper = prefix_upper_bound(digits);
    take(std::move(dict.cached(kT9Prefix).bind(1, digits).bind(2, std::string_view(upper)).bind(3, count)));
  }
  return out;
}

int64_t max_phrase_weight(Connection& dict, std::string_view key) {
  Statement st = dict.cached(kMaxPhraseWeight);
  // With no rows for the key, MAX returns NULL, which the column-type check turns into 0 as well.
  if (!st || !st.bind(1, key).ok() || !st.step()) return 0;
  return st.column_type(0) == SQLITE_INTEGER ? st.int64(0) : 0;
}

std::string prefix_upper_bound(std::string_view prefix) {
  std::vector<char32_t> chars = decode_utf8(prefix);
  while (!chars.empty() && chars.back() == U'z') chars.pop_back();
  if (chars.empty()) return prefix.empty() ? std::string() : std::string("{");
  char32_t& last = chars.back();
  const char32_t next = last + 1;
  // Past U+D7FF lie the surrogates and past U+10FFFF nothing: keep the
  // character, which closes an empty range.
  if (next != 0xD800 && next <= 0x10FFFF) last = next;
  std::string out;
  for (char32_t cp : chars) append_utf8(out, cp);
  return out;
}

std::string initials_of_key(std::string_view key) {
  static const SyllableTable table = build_syllable_table();
  std::string jp;
  for (const std::string& piece : segment_lenient(table, key))
    if (!piece.empty()) jp += piece.front();
  if (!jp.empty() || key.empty()) return jp;
  // When no piece yields a letter, the end offset of the first character is found as the start of
  // the last (length − 1) characters: for "中国" that offset is 3, giving "中"; a one-character key
  // keeps the whole key.
  return std::string(key.substr(0, offset_of_last_chars(key, utf8_length(key) - 1)));
}

Result<int64_t> main_max_weight(Db& db, std::string_view key) {
  // This never fails, because max_phrase_weight already turns every failure into 0, which is what
  // the C interface receives.
  return Result<int64_t>::success(max_phrase_weight(db.dict_db, without_breaks(spelled_as_table(key))));
}

}  // namespace tarnel
