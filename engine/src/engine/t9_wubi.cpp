// Queries by keypad digits (table t9) and by Wubi 86 code (table wubi86).
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "db/lookups.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "base/text.h"

namespace tarnel {

namespace {

constexpr int64_t kCodeQueryLimit = 50;

// Full Unicode lower-casing, from generated tables.
struct LowerRun {
  char32_t first, last;
  uint32_t stride;
  int32_t delta;
};

struct CodeRange {
  char32_t first, last;
};

#include "engine/lower_table.inc"

template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
  const auto* r = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                   [](char32_t c, const CodeRange& range) { return c < range.first; });
  return r != std::begin(ranges) && cp <= std::prev(r)->last;
}

char32_t lower_one(char32_t cp) {
  const auto* run = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                     [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (run == std::begin(kLowerRuns)) return cp;
  --run;
  if (cp > run->last || (cp - run->first) % run->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + run->delta);
}

// Whether the nearest character before (after) position i that is not
// case-ignorable is cased: the context of the word-final sigma.
bool cased(char32_t cp, bool& decided) {
  decided = !in_ranges(kCaseIgnorable, cp);
  return decided && in_ranges(kCased, cp);
}

bool cased_before(const std::vector<char32_t>& cps, size_t i) {
  bool decided = false;
  for (size_t j = i; j-- > 0;)
    if (const bool c = cased(cps[j], decided); decided) return c;
  return false;
}

bool cased_after(const std::vector<char32_t>& cps, size_t i) {
  bool decided = false;
  for (size_t j = i + 1; j < cps.size(); ++j)
    if (const bool c = cased(cps[j], decided); decided) return c;
  return false;
}

std::string lower_code(std::string_view code) {
  const std::vector<char32_t> cps = decode_utf8(code);
  std::string out;
  out.reserve(code.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == 0x130) {  // İ lowers to i and a combining dot above
      out += 'i';
      append_utf8(out, 0x307);
    } else if (cp == 0x3A3) {  // capital sigma: final form at the end of a word
      const bool word_final = cased_before(cps, i) && !cased_after(cps, i);
      append_utf8(out, word_final ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, lower_one(cp));
    }
  }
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
