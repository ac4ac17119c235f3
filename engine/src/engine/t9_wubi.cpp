// Queries by keypad digits (table t9) and by Wubi 86 code (table wubi86).
#include <algorithm>

#include "db/lookups.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "engine/text.h"

namespace tarnel {

namespace {

constexpr int64_t kCodeQueryLimit = 50;

// Lower case of one code point for the scripts a keyboard can produce in a
// code box: ASCII, Latin-1, Greek, Cyrillic, and the Kelvin sign, whose lower
// case is the ASCII k (the only non-ASCII letter that lowers into a Wubi code).
void append_lower(std::string& out, char32_t cp) {
  if ((cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ||
      (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F))
    cp += 0x20;
  else if (cp >= 0x400 && cp <= 0x40F)
    cp += 0x50;
  else if (cp == 0x212A)
    cp = U'k';
  else if (cp == 0x130) {  // İ lowers to i and a combining dot above
    out += 'i';
    cp = 0x307;
  }
  append_utf8(out, cp);
}

std::string lower_code(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  for (char32_t cp : decode_utf8(code)) append_lower(out, cp);
  return out;
}

}  // namespace

std::vector<Candidate> query_t9(Engine& e, std::string_view digits) {
  if (digits.empty()) return {};
  Pool pool;
  for (Candidate& c : t9_words_for_digits(e.db.dict_db, digits, kCodeQueryLimit))
    merge_keep_max(pool, std::move(c.word), c.weight);
  pool = filter_by_lists(e, std::move(pool));

  std::vector<Candidate> out;
  out.reserve(pool.size());
  for (auto& [word, weight] : pool) out.push_back({word, weight});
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
  return rows ? std::move(*rows.value) : std::vector<Candidate>{};
}

}  // namespace tarnel
