#include "base/lower_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tarnel {
namespace {

struct LowerRun {
  char32_t first, last;
  uint32_t stride;
  int32_t delta;
};

struct CodeRange {
  char32_t first, last;
};

#include "base/lower_table.inc"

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

bool cased_before(std::u32string_view cps, size_t i) {
  bool decided = false;
  for (size_t j = i; j-- > 0;)
    if (const bool c = cased(cps[j], decided); decided) return c;
  return false;
}

bool cased_after(std::u32string_view cps, size_t i) {
  bool decided = false;
  for (size_t j = i + 1; j < cps.size(); ++j)
    if (const bool c = cased(cps[j], decided); decided) return c;
  return false;
}

}  // namespace

std::u32string lower_full(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (cp == 0x130) {  // İ lowers to i and a combining dot above
      out += U'i';
      out += char32_t{0x307};
    } else if (cp == 0x3A3) {  // capital sigma: final form at the end of a word
      const bool word_final = cased_before(text, i) && !cased_after(text, i);
      out += word_final ? char32_t{0x3C2} : char32_t{0x3C3};
    } else {
      out += lower_one(cp);
    }
  }
  return out;
}

}  // namespace tarnel
