// Queries by keypad digits (table t9) and by Wubi 86 code (table wubi86).
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "db/lookups.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "engine/text.h"

namespace tarnel {

namespace {

constexpr int64_t kCodeQueryLimit = 50;

// Full Unicode lower case of one code point (the unconditional mappings; the
// word-final form of capital sigma, which depends on its neighbours, is not
// applied).
struct LowerRun {
  char32_t first, last;
  uint32_t stride;
  int32_t delta;
};

constexpr LowerRun kLowerRuns[] = {
#include "engine/lower_table.inc"
};

void append_lower(std::string& out, char32_t cp) {
  if (cp == 0x130) {  // İ lowers to i and a combining dot above
    out += 'i';
    append_utf8(out, 0x307);
    return;
  }
  const auto* run = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                     [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (run != std::begin(kLowerRuns)) {
    --run;
    if (cp <= run->last && (cp - run->first) % run->stride == 0)
      cp = static_cast<char32_t>(static_cast<int32_t>(cp) + run->delta);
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
