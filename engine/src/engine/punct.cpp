// ASCII punctuation to the full-width mark that replaces it in Chinese text;
// quotes alternate between opening and closing per engine.
#include <mutex>

#include "engine/operations.h"

namespace tarnel {

namespace {

struct PunctRow {
  char32_t ascii;
  const char* mark;
};

// map_punct scans this table in order, and a codepoint not listed here maps to no mark.
constexpr PunctRow kFixedMarks[] = {
    {U'!', "！"}, {U'$', "￥"}, {U'(', "（"}, {U')', "）"}, {U',', "，"},  {U'.', "。"},  {U':', "："},
    {U';', "；"}, {U'<', "《"}, {U'>', "》"}, {U'?', "？"}, {U'[', "【"},  {U'\\', "、"}, {U']', "】"},
    {U'^', "……"}, {U'_', "——"}, {U'{', "『"}, {U'}', "』"}, {U'~', "～"},
};

// Returns the opening mark when no quote is open and the closing one otherwise, then flips the
// flag, so two calls give “ and then ”.
std::string toggle_quote(bool& open, const char* opening, const char* closing) {
  std::string mark = open ? closing : opening;
  open = !open;
  return mark;
}

}  // namespace

std::optional<std::string> map_punct(Engine& e, char32_t codepoint, bool reset_quotes) {
  // The lock makes quote-state changes on the same engine happen one call at a time.
  std::lock_guard lock(e.punct_lock);
  // Resetting first means the quote mapped in this call opens a new pair.
  if (reset_quotes) e.punct = {};
  if (codepoint == U'"') return toggle_quote(e.punct.in_double_quote, "“", "”");
  if (codepoint == U'\'') return toggle_quote(e.punct.in_single_quote, "‘", "’");
  for (const PunctRow& row : kFixedMarks)
    if (row.ascii == codepoint) return std::string(row.mark);
  return std::nullopt;
}

void reset_punct(Engine& e) {
  std::lock_guard lock(e.punct_lock);
  e.punct = {};
}

}  // namespace tarnel
