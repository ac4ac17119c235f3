/*
 * Splits lower-case pinyin letters into syllables from a compiled list. The list is held as a
 * SyllableTable sorted longest first and indexed by first letter, so every scan tries the longest
 * match first. Most splits rest on a backward reachability pass that marks the positions from
 * which the rest splits exactly. A forward walk then takes, at each position, the longest syllable
 * that lands on a reachable position, giving the leftmost-longest exact split. syllable_spans
 * combines these for each break-separated run after spelled_as_table rewrites lue and nue as lve
 * and nve, and reading_cut_points marks where other exact splits cut.
 */
#include "syllable/syllable.h"

#include <algorithm>

namespace tarnel {

namespace {

constexpr std::string_view kSyllableList =
#include "syllable/syllable_list.inc"
    ;

// The bounds check comes first, so a syllable that would run past the text's end never matches.
bool matches_at(std::string_view text, size_t pos, std::string_view syl) {
  return pos + syl.size() <= text.size() && text.compare(pos, syl.size(), syl) == 0;
}

// The table's syllables that may match at a byte of text, longest first.
const std::vector<std::string_view>& starting_with(const SyllableTable& table, char c) {
  static const std::vector<std::string_view> none;
  // Bytes outside a to z, such as upper case or apostrophes, start no syllable.
  return c >= 'a' && c <= 'z' ? table.by_letter[c - 'a'] : none;
}

// reachable[p]: the text from p to the end splits exactly. With initials, a
// lone initial letter also counts as a piece.
std::vector<char> reachability(const SyllableTable& table, std::string_view text, bool with_initials) {
  const size_t n = text.size();
  std::vector<char> reachable(n + 1, 0);
  reachable[n] = 1;
  // Runs from the end because reachable[p] depends on reachable[p + len]. For example, in xian
  // reachable[4] is set, so xian at 0 reaches it and reachable[0] becomes 1. The first matching
  // syllable that lands on a reachable position is enough.
  for (size_t p = n; p-- > 0;) {
    for (std::string_view s : starting_with(table, text[p])) {
      if (matches_at(text, p, s) && reachable[p + s.size()]) {
        reachable[p] = 1;
        break;
      }
    }
    // A lone initial is tried only where no syllable reaches, and it covers exactly one letter.
    if (!reachable[p] && with_initials && is_initial_letter(text[p]) && reachable[p + 1]) reachable[p] = 1;
  }
  return reachable;
}

// The table's syllables with lue and nue beside lve and nve: the spellings the
// table leaves out but typists use.
const SyllableTable& syllables_with_u_spellings() {
  static const SyllableTable table = [] {
    std::vector<std::string_view> out = build_syllable_table().syllables;
    // Both spellings go in just before the first syllable shorter than three letters, with lue
    // ahead of nue, so the list stays longest first.
    const auto three = std::find_if(out.begin(), out.end(), [](std::string_view s) { return s.size() < 3; });
    out.insert(out.insert(three, "nue"), "lue");
    return table_of(std::move(out));
  }();
  return table;
}

// The split of a run of lower-case letters that reading takes: exact when
// there is one, else with lone initials, else greedy; starts of the pieces
// that are lue or nue.
std::vector<size_t> u_spelled_syllables(const SyllableTable& table, std::string_view run) {
  std::vector<size_t> found;
  std::vector<char> reachable = reachability(table, run, false);
  // Two fallbacks: lone initials are allowed only when there is no exact split, and the greedy
  // walk only when even that fails. The mode chosen decides which lue and nue are reported.
  const bool with_initials = !reachable[0];
  if (with_initials) reachable = reachability(table, run, true);
  const bool greedy = !reachable[0];
  for (size_t p = 0; p < run.size();) {
    size_t step = 0;
    for (std::string_view s : starting_with(table, run[p]))
      if (matches_at(run, p, s) && (greedy || reachable[p + s.size()])) {
        // The recorded start is that of the syllable; the caller turns the letter after it, the u,
        // into v.
        if (s == "lue" || s == "nue") found.push_back(p);
        step = s.size();
        break;
      }
    p += step == 0 ? 1 : step;  // a lone initial, or a byte no syllable starts
  }
  return found;
}

// The leftmost-longest split of text from its reachability (see reachability).
std::vector<std::string> split_reached(const SyllableTable& table, std::string_view text,
                                       const std::vector<char>& reachable) {
  std::vector<std::string> out;
  // Both callers reach this only with reachable[0] set, so each step finds a syllable landing on a
  // reachable position and p always advances. For example, xian is taken whole, not as xi + an.
  for (size_t p = 0; p < text.size();) {
    for (std::string_view s : starting_with(table, text[p])) {
      if (matches_at(text, p, s) && reachable[p + s.size()]) {
        out.emplace_back(s);
        p += s.size();
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::string_view syllable_list_text() { return kSyllableList; }

bool is_initial_letter(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Upper case is folded first; a, e, i, o, u and v are not initials.
  return std::string_view("bcdfghjklmnpqrstwxyz").find(c) != std::string_view::npos && c != '\0';
}

SyllableTable build_syllable_table() {
  SyllableTable table;
  std::string_view rest = kSyllableList;
  while (!rest.empty()) {
    // Entries are separated by any run of spaces, tabs, carriage returns or line feeds.
    const size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    table.syllables.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // The sort is stable, so syllables of equal length keep the list's order; every scan relies on
  // the longest-first order.
  std::stable_sort(table.syllables.begin(), table.syllables.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return table_of(std::move(table.syllables));
}

SyllableTable table_of(std::vector<std::string_view> syllables) {
  SyllableTable table;
  table.syllables = std::move(syllables);
  for (std::string_view syl : table.syllables)
    if (!syl.empty() && syl[0] >= 'a' && syl[0] <= 'z') table.by_letter[syl[0] - 'a'].push_back(syl);
  return table;
}

std::optional<std::vector<std::string>> segment_syllables(const std::vector<std::string_view>& syllables,
                                                          std::string_view text) {
  return segment_syllables(table_of(syllables), text);
}

std::optional<std::vector<std::string>> segment_syllables(const SyllableTable& table, std::string_view text) {
  // Empty text splits into no syllables, which is a value rather than absent.
  if (text.empty()) return std::vector<std::string>{};
  const std::vector<char> reachable = reachability(table, text, false);
  if (!reachable[0]) return std::nullopt;
  return split_reached(table, text, reachable);
}

bool splits_with_initials(const SyllableTable& table, std::string_view text) {
  if (text.empty()) return false;
  return reachability(table, text, true)[0] != 0;
}

std::vector<std::string> segment_lenient(const SyllableTable& table, std::string_view text) {
  if (auto exact = segment_syllables(table, text)) return std::move(*exact);
  // Without an exact split, takes the longest syllable matching at each position with no
  // look-ahead, and skips one byte where none matches. For example, xianz gives xian and then
  // skips z.
  std::vector<std::string> out;
  for (size_t p = 0; p < text.size();) {
    bool matched = false;
    for (std::string_view s : starting_with(table, text[p])) {
      if (matches_at(text, p, s)) {
        out.emplace_back(s);
        p += s.size();
        matched = true;
        break;
      }
    }
    if (!matched) ++p;
  }
  return out;
}

bool is_full_pinyin(const SyllableTable& table, std::string_view text) {
  return !text.empty() && segment_syllables(table, text).has_value();
}

std::string spelled_as_table(std::string_view text) {
  std::string out(text);
  // Text with no ue cannot hold lue or nue, so the syllable tables are never built for it.
  if (out.find("ue") == std::string::npos) return out;
  for (size_t start = 0; start < out.size();) {
    if (out[start] < 'a' || out[start] > 'z') {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < out.size() && out[end] >= 'a' && out[end] <= 'z') ++end;
    const std::string_view run = std::string_view(text).substr(start, end - start);
    // Only runs holding lue or nue are split, over the table extended with those spellings. Each
    // reported start + 1 is the u that becomes v, and positions in run match those in out.
    if (run.find("lue") != std::string_view::npos || run.find("nue") != std::string_view::npos)
      for (size_t at : u_spelled_syllables(syllables_with_u_spellings(), run)) out[start + at + 1] = 'v';
    start = end;
  }
  return out;
}

std::vector<LetterRun> runs_between_breaks(std::string_view typed) {
  std::vector<LetterRun> runs;
  for (size_t start = 0;;) {
    // A leading, trailing or doubled apostrophe gives an empty run; text with no apostrophe gives
    // one run of the whole text.
    const size_t stop = std::min(typed.find('\'', start), typed.size());
    runs.push_back({typed.substr(start, stop - start), start});
    if (stop == typed.size()) return runs;
    start = stop + 1;
  }
}

std::string without_breaks(std::string_view typed) {
  std::string letters;
  letters.reserve(typed.size());
  for (const LetterRun& run : runs_between_breaks(typed)) letters += run.text;
  return letters;
}

bool begins_a_syllable(const SyllableTable& table, std::string_view letters) {
  if (letters.empty()) return false;
  for (std::string_view s : starting_with(table, letters[0]))
    if (s.size() > letters.size() && s.starts_with(letters)) return true;
  return false;
}

namespace {

// ends[k]: the first k letters of the text split exactly.
std::vector<char> exact_beginnings(const SyllableTable& table, std::string_view text) {
  std::vector<char> ends(text.size() + 1, 0);
  ends[0] = 1;
  // This is the forward counterpart of reachability: only positions already reached extend
  // further, so ends[k] is 1 exactly when the first k letters split.
  for (size_t p = 0; p < text.size(); ++p) {
    if (!ends[p]) continue;
    for (std::string_view s : starting_with(table, text[p]))
      if (matches_at(text, p, s)) ends[p + s.size()] = 1;
  }
  return ends;
}

// whole_syllables_length of a run that does not split exactly.
size_t whole_beginning_length(const SyllableTable& table, std::string_view run) {
  const std::vector<char> ends = exact_beginnings(table, run);
  // The longest syllable still being typed: yon of shiyon, not yo + n.
  const size_t longest_beginning = table.syllables.empty() ? 0 : table.syllables.front().size() - 1;
  // Checks only the last longest_beginning letters, shortest exact beginning first. The first
  // beginning that leaves a proper syllable beginning wins, which keeps the unfinished tail whole.
  for (size_t k = run.size() > longest_beginning ? run.size() - longest_beginning : 0; k < run.size(); ++k)
    if (ends[k] && begins_a_syllable(table, run.substr(k))) return k;
  // Otherwise the longest exact beginning is taken, or 0 when there is none.
  for (size_t k = run.size(); k-- > 0;)
    if (ends[k]) return k;
  return 0;
}

}  // namespace

std::vector<char> reading_cut_points(const SyllableTable& table, std::string_view text) {
  return reading_cut_points(syllable_lengths_at(table, text), text);
}

std::vector<char> reading_cut_points(const std::vector<std::vector<size_t>>& lengths, std::string_view text) {
  const size_t n = text.size();
  // reach[p]: the letters from p on split exactly; ends[p]: those before p do.
  std::vector<char> reach(n + 1, 0), ends(n + 1, 0), cut(n + 1, 0);
  reach[n] = ends[0] = 1;
  // The same backward reachability as above, over precomputed lengths, ignoring lengths that run
  // past n.
  for (size_t p = n; p-- > 0;)
    for (size_t len : lengths[p])
      if (p + len <= n && reach[p + len]) {
        reach[p] = 1;
        break;
      }
  if (!reach[0]) return cut;
  for (size_t p = 0; p < n; ++p)
    if (ends[p])
      for (size_t len : lengths[p])
        if (p + len <= n) ends[p + len] = 1;
  cut[0] = kLeftmostCut;
  // The walk marks every boundary of the leftmost-longest split, n included.
  for (size_t p = 0; p < n;)  // the leftmost-longest split (lengths are longest first)
    for (size_t len : lengths[p])
      if (p + len <= n && reach[p + len]) {
        cut[p += len] = kLeftmostCut;
        break;
      }
  // Other points count only if the letters on both sides split exactly. For example, in xian, p =
  // 2 is not a leftmost cut; xi and an both split and text[2] is a, so it gets kVowelCut. The n
  // and g test comes before the vowel test.
  for (size_t p = 1; p < n; ++p) {
    if (cut[p] || !reach[p] || !ends[p]) continue;
    if (text[p] == 'n' || text[p] == 'g') cut[p] = kClosingCut;
    else if (text[p] == 'a' || text[p] == 'e' || text[p] == 'o') cut[p] = kVowelCut;
  }
  return cut;
}

size_t whole_syllables_length(const SyllableTable& table, std::string_view run) {
  return reachability(table, run, false)[0] ? run.size() : whole_beginning_length(table, run);
}

std::vector<SyllableSpan> syllable_spans(const SyllableTable& table, std::string_view typed) {
  const std::string spelled = spelled_as_table(typed);
  std::vector<SyllableSpan> spans;
  for (const LetterRun& run : runs_between_breaks(spelled)) {
    // Whole syllables first, so that none lends a letter to the letters after
    // it (kan guo z, not kang + uo z); a syllable still being typed stays
    // whole too (yon, not yo + n), anything else left is split greedily.
    const std::vector<char> reachable = reachability(table, run.text, false);
    const size_t whole = reachable[0] ? run.text.size() : whole_beginning_length(table, run.text);
    const std::string_view rest = run.text.substr(whole);
    std::vector<std::string> pieces;
    if (whole == run.text.size()) pieces = split_reached(table, run.text, reachable);
    else if (whole > 0) pieces = *segment_syllables(table, run.text.substr(0, whole));
    // Leftover letters that begin a syllable stay unsplit as the syllable being typed and get no
    // span; any other leftover is split leniently.
    if (!begins_a_syllable(table, rest))
      for (std::string& piece : segment_lenient(table, rest)) pieces.push_back(std::move(piece));
    size_t at = 0;
    for (const std::string& syllable : pieces) {
      // Pieces are found by searching forward from the previous piece's end, because the lenient
      // split skips bytes. Offsets hold in typed because spelled_as_table keeps the length.
      const size_t found = run.text.find(syllable, at);
      if (found == std::string_view::npos) break;
      spans.push_back({run.offset + found, run.offset + found + syllable.size()});
      at = found + syllable.size();
    }
  }
  return spans;
}

size_t characters_typed(size_t syllables, std::string_view typed) {
  if (syllables > 0) return syllables;
  // For example, bd holds no syllable and is all initials, so it counts 2; a single letter, or
  // letters with a non-initial, count 1.
  const bool abbreviation = typed.size() >= 2 && std::all_of(typed.begin(), typed.end(), is_initial_letter);
  return abbreviation ? typed.size() : 1;
}

std::vector<std::vector<size_t>> syllable_lengths_at(const SyllableTable& table, std::string_view text) {
  std::vector<std::vector<size_t>> lengths(text.size());
  for (size_t p = 0; p < text.size(); ++p)
    for (std::string_view syl : starting_with(table, text[p]))
      if (matches_at(text, p, syl)) lengths[p].push_back(syl.size());
  return lengths;
}

std::vector<SyllableSpan> leading_syllables(const SyllableTable& table, std::string_view typed) {
  return leading_syllables(syllable_spans(table, typed), typed);
}

std::vector<SyllableSpan> leading_syllables(std::vector<SyllableSpan> spans, std::string_view typed) {
  size_t end = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    // Cuts the list at the first span preceded by anything other than apostrophes since the
    // previous span's end, which is a byte the split skipped.
    if (typed.substr(end, spans[i].begin - end).find_first_not_of('\'') != std::string_view::npos) {
      spans.resize(i);
      break;
    }
    end = spans[i].end;
  }
  return spans;
}

}  // namespace tarnel
