/*
 * Expands a typed syllable into the spellings allowed by the enabled fuzzy rules. Each rule in
 * kRules swaps an initial or a final in both directions. fuzzy_variants applies every named rule
 * to the typed text alone, never to variants made by other rules. It keeps a variant only when it
 * is itself a syllable of the table and not yet listed.
 */
#include "engine/fuzzy.h"

#include <algorithm>
#include <array>

namespace tarnel {

namespace {

enum class Swap { Initial, Final };

struct FuzzyPair {
  std::string_view from;
  std::string_view to;
};

struct FuzzyRuleDef {
  std::string_view text;
  Swap kind;
  std::array<FuzzyPair, 2> pairs;
};

constexpr std::array<FuzzyRuleDef, 10> kRules{{
    {"z_zh", Swap::Initial, {{{"zh", "z"}, {"z", "zh"}}}},
    {"c_ch", Swap::Initial, {{{"ch", "c"}, {"c", "ch"}}}},
    {"s_sh", Swap::Initial, {{{"sh", "s"}, {"s", "sh"}}}},
    {"an_ang", Swap::Final, {{{"an", "ang"}, {"ang", "an"}}}},
    {"en_eng", Swap::Final, {{{"en", "eng"}, {"eng", "en"}}}},
    {"in_ing", Swap::Final, {{{"in", "ing"}, {"ing", "in"}}}},
    {"un_ong", Swap::Final, {{{"un", "ong"}, {"ong", "un"}}}},
    {"ai_an", Swap::Final, {{{"ai", "an"}, {"an", "ai"}}}},
    {"ian_iang", Swap::Final, {{{"ian", "iang"}, {"iang", "ian"}}}},
    {"uan_uang", Swap::Final, {{{"uan", "uang"}, {"uang", "uan"}}}},
}};

const FuzzyRuleDef* find_rule(std::string_view text) {
  for (const auto& r : kRules)
    if (r.text == text) return &r;
  return nullptr;
}

bool is_one_syllable(const SyllableTable& table, std::string_view s) {
  return std::find(table.syllables.begin(), table.syllables.end(), s) != table.syllables.end();
}

}  // namespace

std::vector<std::string> fuzzy_variants(const std::vector<std::string>& rules, const SyllableTable& table,
                                        std::string_view text) {
  // The typed text always comes first, even when it is not a syllable.
  std::vector<std::string> out{std::string(text)};
  for (const std::string& rule_text : rules) {
    const FuzzyRuleDef* rule = find_rule(rule_text);
    // Unknown rule names are skipped.
    if (!rule) continue;
    for (const FuzzyPair& p : rule->pairs) {
      std::string variant;
      if (rule->kind == Swap::Initial && text.starts_with(p.from))
        variant = std::string(p.to) + std::string(text.substr(p.from.size()));
      else if (rule->kind == Swap::Final && text.ends_with(p.from))
        variant = std::string(text.substr(0, text.size() - p.from.size())) + std::string(p.to);
      else
        continue;
      // For zhang under z_zh the first pair gives zang and the second gives zhhang, which is no
      // syllable and is dropped; duplicates from overlapping rules are kept once.
      if (is_one_syllable(table, variant) && std::find(out.begin(), out.end(), variant) == out.end())
        out.push_back(std::move(variant));
    }
  }
  return out;
}

}  // namespace tarnel
