// Paged browsing of the phrase table, filtered by a prefix of the key (ASCII
// query) or of the word (any other query), best weight first.
#include "db/dict_search.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/text.h"
#include "db/lookups.h"

namespace tarnel {

namespace {

// The column a trimmed, non-empty query filters on.
const char* filter_column(std::string_view q) {
  // Any byte of 0x80 or above, as in every multibyte UTF-8 character, switches the filter to the
  // word: "xian" filters keys, while a Chinese word filters values.
  const bool ascii = std::all_of(q.begin(), q.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? "key" : "value";
}

std::string search_sql(const char* column) {
  // The prefix test is a half-open range from the query up to prefix_upper_bound, so characters
  // such as '%' or '_' in the query match literally.
  return std::string("SELECT key, value, weight FROM phrase WHERE ") + column + " >= ?1 AND " + column +
         " < ?2              ORDER BY weight DESC LIMIT ?3 OFFSET ?4";
}

std::string count_sql(const char* column) {
  return std::string("SELECT COUNT(*) FROM phrase WHERE ") + column + " >= ?1 AND " + column + " < ?2";
}

// Rows of other column types, such as a NULL word or a weight stored as text, are skipped instead
// of being read converted.
bool readable_row(const Statement& st) {
  return st.column_type(0) == SQLITE_TEXT && st.column_type(1) == SQLITE_TEXT && st.column_type(2) == SQLITE_INTEGER;
}

}  // namespace

std::vector<DictEntry> dict_search_page(Db& db, std::string_view query, int limit, int offset) {
  const std::string_view q = trim_unicode(query);
  Statement st;
  // A query of nothing but spaces trims to empty and pages through every entry.
  if (q.empty()) {
    st = db.dict_db.cached("SELECT key, value, weight FROM phrase ORDER BY weight DESC LIMIT ?1 OFFSET ?2");
    st.bind(1, int64_t{limit}).bind(2, int64_t{offset});
  } else {
    st = db.dict_db.cached(search_sql(filter_column(q)));
    st.bind(1, q).bind(2, prefix_upper_bound(q)).bind(3, int64_t{limit}).bind(4, int64_t{offset});
  }
  std::vector<DictEntry> out;
  while (st.step()) {
    // Skipped rows still fill the SQL page, so a page can hold fewer than limit entries, and
    // dict_count still counts them.
    if (!readable_row(st) || !is_valid_utf8(st.text_view(0)) || !is_valid_utf8(st.text_view(1))) continue;
    out.push_back(DictEntry{st.text(0), st.text(1), st.int64(2), "phrase"});
  }
  return out;
}

Result<int64_t> dict_count(Db& db, std::string_view filter) {
  const std::string_view q = trim_unicode(filter);
  Statement st;
  if (q.empty()) {
    st = db.dict_db.cached("SELECT COUNT(*) FROM phrase");
  } else {
    st = db.dict_db.cached(count_sql(filter_column(q)));
    st.bind(1, q).bind(2, prefix_upper_bound(q));
  }
  // A statement that yields no row reads as zero matches, not as an error.
  if (!st.step()) return Result<int64_t>::success(0);
  return Result<int64_t>::success(std::max<int64_t>(st.int64(0), 0));
}

}  // namespace tarnel
