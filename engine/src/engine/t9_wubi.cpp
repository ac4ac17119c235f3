// Queries by keypad digits (table t9) and by Wubi 86 code (table wubi86).
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/lower_case.h"
#include "db/lookups.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "base/text.h"

namespace tarnel {

namespace {

// Caps both the dictionary row requests and the final T9 list at 50 entries.
constexpr int64_t kCodeQueryLimit = 50;

// Lowercases code point by code point through lower_full, so non-ASCII letters are folded too, not
// just A–Z.
std::string lower_code(std::string_view code) {
  const std::vector<char32_t> cps = decode_utf8(code);
  std::string out;
  out.reserve(code.size());
  for (char32_t cp : lower_full(std::u32string(cps.begin(), cps.end()))) append_utf8(out, cp);
  return out;
}

}  // namespace

std::vector<Candidate> query_t9(Engine& e, std::string_view digits) {
  if (digits.empty()) return {};
  Pool pool;
  // A word returned more than once keeps only its highest weight after merging.
  for (Candidate& c : t9_words_for_digits(e.db.dict_db, digits, kCodeQueryLimit))
    merge_keep_max(pool, std::move(c.word), c.weight);
  pool = filter_by_lists(read_word_lists(e), std::move(pool));

  std::vector<Candidate> out;
  out.reserve(pool.size());
  for (auto& [word, weight] : pool) out.push_back({word, weight});
  // Orders by weight, highest first, with ties broken by the word in ascending byte order so that
  // the output is stable.
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    return a.weight != b.weight ? a.weight > b.weight : a.word < b.word;
  });
  if (out.size() > static_cast<size_t>(kCodeQueryLimit)) out.resize(static_cast<size_t>(kCodeQueryLimit));
  return out;
}

std::vector<Candidate> query_wubi(Engine& e, std::string_view code) {
  const std::string key = lower_code(trim_unicode(code));
  if (key.empty()) return {};
  auto rows = wubi_words_for_code(e.db.dict_db, key, kCodeQueryLimit);
  // A failed Wubi lookup gives an empty list, the same as a code with no words.
  return rows.ok() ? std::move(rows.value()) : std::vector<Candidate>{};
}

}  // namespace tarnel
