// The candidate query behind tarnel_ime_query: typed letters → ordered
// candidates. One character takes a short road (prefix characters and exact
// phrases); anything else gathers characters, phrases, completions, fuzzy
// variants and initials, filters them through the lists, puts the user's words
// for the key in front and orders the rest.
#include <algorithm>
#include <optional>
#include <span>

#include "db/lookups.h"
#include "db/user_words.h"
#include "db/word_lists.h"
#include "engine/fuzzy.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "lattice/decoder.h"
#include "base/text.h"

namespace tarnel {

namespace {

constexpr int64_t kFuzzyPenalty = 1'000'000;
constexpr int64_t kUserWordWeight = 100000;
constexpr size_t kCompletionKeep = 15;
constexpr size_t kPlainWithFuzzy = 40;
constexpr size_t kFuzzyKeep = 10;
constexpr size_t kResultCap = 50;
constexpr size_t kFallbackChars = 50;
constexpr size_t kLeadingChars = 10;       // first-syllable characters after words that cover the letters
constexpr size_t kLeadingRoom = 20;        // kept for the words that begin the letters
constexpr size_t kLongestLeadingWord = 10;  // syllables

// One read transaction around all statements of a query on a connection: the
// shared lock is taken and the page cache validated once instead of once per
// statement (each costs file-lock calls, which are slow on some systems).
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& c) : c_(c), open_(c.cached("BEGIN").run()) {}
  ~ReadTransaction() {
    if (open_) c_.cached("COMMIT").run();
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Connection& c_;
  bool open_;
};

WordWeights or_empty(Lookup r) { return r.ok() ? std::move(r.value()) : WordWeights{}; }

// The first n pairs of a lookup that asked for more: a smaller LIMIT of the
// same statement returns the same leading rows, so one lookup serves both.
std::span<const Candidate> first(const WordWeights& pairs, size_t n) {
  return std::span<const Candidate>(pairs.data(), std::min(n, pairs.size()));
}

void merge_all(Pool& pool, std::span<const Candidate> pairs) {
  for (const Candidate& c : pairs) merge_keep_max(pool, c.word, c.weight);
}

std::vector<Candidate> to_list(Pool pool) {
  std::vector<Candidate> out;
  out.reserve(pool.size());
  for (auto& [word, weight] : pool) out.push_back({word, weight});
  return out;
}

bool by_weight_then_word(const Candidate& a, const Candidate& b) {
  if (a.weight != b.weight) return a.weight > b.weight;
  return a.word < b.word;
}

// Road A: a single typed character. When it is a syllable of its own (a, e,
// o), the characters read exactly so come first: e is 额 or 饿 before 恩.
std::vector<Candidate> query_one_char(Engine& e, std::string_view text) {
  Connection& dict = e.db.dict_db;
  Pool pool;
  merge_all(pool, or_empty(chars_for_key_prefix(dict, text, 50)));
  const WordWeights phrases = or_empty(phrases_for_key(dict, text, 50));
  merge_all(pool, phrases);
  WordSet exact;
  if (is_full_pinyin(e.syllables, text)) {
    const WordWeights chars = or_empty(chars_for_key(dict, text, 50));
    merge_all(pool, chars);
    for (const WordWeights* own : {&chars, &phrases})
      for (const Candidate& c : *own) exact.insert(c.word);
  }
  std::vector<Candidate> list = to_list(filter_by_lists(e, std::move(pool)));
  std::sort(list.begin(), list.end(), [&](const Candidate& a, const Candidate& b) {
    const bool ea = exact.contains(a.word), eb = exact.contains(b.word);
    return ea != eb ? ea : by_weight_then_word(a, b);
  });
  return list;
}

// Completions by initials, by first letter + full-pinyin tail and by key
// prefix; words of two characters or more, the best 15.
std::vector<Candidate> completions(Engine& e, std::string_view text, const WordWeights& by_initials) {
  Connection& dict = e.db.dict_db;
  Pool pool;
  auto add = [&](std::span<const Candidate> pairs) {
    for (const Candidate& c : pairs)
      if (utf8_length(c.word) >= 2) merge_keep_max(pool, c.word, c.weight);
  };
  if (!is_full_pinyin(e.syllables, text)) {
    add(first(by_initials, 20));
    // The first character whole (one to four bytes), then the tail.
    size_t cut = 1;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    const std::string_view tail = text.substr(cut);
    if (is_full_pinyin(e.syllables, tail))
      add(or_empty(phrases_for_initial_and_tail(dict, e.syllables, text.substr(0, cut), tail, 15)));
  }
  add(or_empty(phrases_for_key_prefix(dict, text, 15)));
  std::vector<Candidate> list = to_list(std::move(pool));
  std::sort(list.begin(), list.end(), by_weight_then_word);
  if (list.size() > kCompletionKeep) list.resize(kCompletionKeep);
  return list;
}

// Exact-key words, then top-lookup words, then longer words, then weight, then bytes.
struct FinalOrder {
  const WordSet& exact;
  const WordSet& top;
  bool operator()(const Candidate& a, const Candidate& b) const {
    const bool ea = exact.contains(a.word), eb = exact.contains(b.word);
    if (ea != eb) return ea;
    const bool ta = top.contains(a.word), tb = top.contains(b.word);
    if (ta != tb) return ta;
    const bool la = utf8_length(a.word) >= 2, lb = utf8_length(b.word) >= 2;
    if (la != lb) return la;
    return by_weight_then_word(a, b);
  }
};

// The best `count` characters of the first syllable, as the lookup ranks
// them, without black-listed ones.
std::vector<Candidate> first_syllable_chars(Engine& e, const std::vector<std::string>& segments,
                                            const WordSet& black, size_t count) {
  if (segments.empty()) return {};
  WordWeights chars = or_empty(chars_for_key(e.db.dict_db, segments.front(), static_cast<int64_t>(count)));
  std::erase_if(chars, [&](const Candidate& c) { return black.contains(c.word); });
  return chars;
}

// Nothing found: the characters of the first syllable.
std::vector<Candidate> fallback(Engine& e, const std::vector<std::string>& segments, const WordSet& black) {
  return first_syllable_chars(e, segments, black, kFallbackChars);
}

// The phrases with one character per typed syllable. A phrase whose letters
// merely run together into the text (吉安 for jian) is another reading of it,
// reached with a syllable break (ji'an), and must not outrank its characters.
WordWeights of_length(std::span<const Candidate> pairs, size_t chars) {
  WordWeights out;
  for (const Candidate& c : pairs)
    if (utf8_length(c.word) == chars) out.push_back(c);
  return out;
}

// The decoder's words joined from the first on, each join a word that begins
// the letters, longest first; `whole` tells whether `full` is all of the
// letters, in which case the whole sentence is left out.
std::vector<Candidate> sentence_beginnings(Engine& e, std::string_view full, bool whole) {
  const std::vector<std::string> words = best_sentence_words(e, full);
  std::vector<Candidate> out;
  std::string joined;
  const size_t last = whole && !words.empty() ? words.size() - 1 : words.size();
  for (size_t i = 0; i < last; ++i) {
    joined += words[i];
    if (utf8_length(joined) >= 2) out.push_back({joined, 0});
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// What a sentence is corrected with, a piece at a time, when the letters hold
// two or more syllables (the last one perhaps still being typed): the words
// that begin the letters and leave some over, longest first (the beginnings of
// the decoder's sentence when `decode`, and the dictionary's best word for each
// run of leading syllables), then `chars` characters of the first syllable.
// Empty for fewer syllables.
std::vector<Candidate> leading_words(Engine& e, std::string_view text, const std::vector<std::string>& segments,
                                     const WordSet& black, size_t chars, bool decode) {
  if (segments.empty() || segments.front().size() >= text.size() || !text.starts_with(segments.front())) return {};
  std::vector<std::string> keys;  // keys[k - 1]: the letters of the first k syllables
  std::string key;
  bool whole = false;  // the syllables are all of the letters
  for (size_t k = 0; k < segments.size(); ++k) {
    key += segments[k];
    if (!text.starts_with(key)) break;
    if (key.size() == text.size()) {
      whole = true;
      break;
    }
    keys.push_back(key);
  }
  std::vector<Candidate> out;
  const size_t full_syllables = keys.size() + (whole ? 1 : 0);
  if (decode && (full_syllables >= 3 || (full_syllables == 2 && !whole)))
    out = sentence_beginnings(e, whole ? text : std::string_view(keys.back()), whole);
  for (size_t k = std::min(keys.size(), kLongestLeadingWord); k >= 2; --k) {
    for (Candidate& c : of_length(or_empty(phrases_for_key(e.db.dict_db, keys[k - 1], 5)), k)) {
      if (black.contains(c.word)) continue;
      out.push_back(std::move(c));
      break;
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) { return utf8_length(a.word) > utf8_length(b.word); });
  WordSet seen;
  std::erase_if(out, [&](const Candidate& c) { return black.contains(c.word) || !seen.insert(c.word).second; });
  for (Candidate& c : first_syllable_chars(e, segments, black, chars)) out.push_back(std::move(c));
  return out;
}

// Whether a phrase with these initials (one per character) reads as the typed
// runs with a syllable boundary at every break: each run splits into whole
// syllables whose first letters, run after run, are the initials. Reading each
// character with its most common sound instead would lose 银行 for yin'hang.
class BrokenRuns {
 public:
  BrokenRuns(const SyllableTable& table, std::span<const LetterRun> runs) : runs_(runs) {
    for (const LetterRun& run : runs) {
      std::vector<std::vector<size_t>>& at = lengths_.emplace_back(run.text.size());
      for (size_t p = 0; p < run.text.size(); ++p)
        for (std::string_view s : table.syllables)
          if (run.text.substr(p, s.size()) == s) at[p].push_back(s.size());
    }
  }

  bool fit(std::string_view initials) const {
    std::vector<char> from(initials.size() + 1, 0);  // initials read before the run
    from[0] = 1;
    for (size_t r = 0; r < runs_.size(); ++r) {
      const std::string_view run = runs_[r].text;
      // read[p][j]: the run's first p letters end a syllable with j initials read.
      std::vector<std::vector<char>> read(run.size() + 1, std::vector<char>(initials.size() + 1, 0));
      read[0] = from;
      for (size_t p = 0; p < run.size(); ++p)
        for (size_t j = 0; j < initials.size(); ++j)
          if (read[p][j] && run[p] == initials[j])
            for (size_t len : lengths_[r][p]) read[p + len][j + 1] = 1;
      from = read[run.size()];
    }
    return from[initials.size()] != 0;
  }

 private:
  std::span<const LetterRun> runs_;
  std::vector<std::vector<std::vector<size_t>>> lengths_;  // per run, per position: syllable lengths there
};

// The phrases for the letters whose syllables fall on the typed breaks.
WordWeights phrases_on_breaks(Engine& e, std::string_view letters, std::span<const LetterRun> runs) {
  auto rows = phrases_with_initials_for_key(e.db.dict_db, letters, 50);
  if (!rows.ok()) return {};
  const BrokenRuns broken(e.syllables, runs);
  WordWeights out;
  for (PhraseWithInitials& row : rows.value())
    if (utf8_length(row.phrase.word) == row.initials.size() && broken.fit(row.initials))
      out.push_back(std::move(row.phrase));
  return out;
}

// Road B: every other text. `text` holds letters only; `segments` are its
// syllables, split where the user typed a break; `typed` is the text as typed,
// the key of the user's words; `runs` are the letters between the breaks when
// breaks divide them (none otherwise). Across a break no lookup reads the
// letters as one: no single character, completion or initials spans it.
std::vector<Candidate> query_text(Engine& e, std::string_view text, const std::vector<std::string>& segments,
                                  std::string_view typed, std::span<const LetterRun> runs) {
  Connection& dict = e.db.dict_db;
  const size_t syllable_count = std::max<size_t>(1, segments.size());
  const bool broken = !runs.empty();

  Pool main;
  WordSet fuzzy;
  // Across breaks the characters are those of the first syllable.
  const std::string_view char_key = !broken ? text : segments.empty() ? std::string_view() : segments.front();
  const WordWeights chars = or_empty(chars_for_key(dict, char_key, 50));
  merge_all(main, chars);

  if (segments.size() <= 1) {
    const std::vector<std::string> variants = fuzzy_variants(e.fuzzy_rules, e.syllables, text);
    for (size_t i = 1; i < variants.size(); ++i) {
      for (const Candidate& c : or_empty(chars_for_key(dict, variants[i], 10))) {
        fuzzy.insert(c.word);
        merge_keep_max(main, c.word, saturating_add(c.weight, -kFuzzyPenalty));
      }
    }
  }

  const WordWeights all_phrases =
      broken ? phrases_on_breaks(e, text, runs) : or_empty(phrases_for_key(dict, text, 50));
  merge_all(main, of_length(all_phrases, syllable_count));

  const WordWeights by_initials = broken ? WordWeights{} : or_empty(phrases_for_initials(dict, text, 20));
  const bool one_full_syllable = is_full_pinyin(e.syllables, text) && segments.size() == 1;
  if (text.size() >= 2 && !one_full_syllable && !broken) merge_all(main, completions(e, text, by_initials));

  // The top lookups: their words are ordered ahead of everything but exact keys.
  Pool top_pool;
  merge_all(top_pool, of_length(first(all_phrases, 10), syllable_count));
  merge_all(top_pool, first(by_initials, 10));
  merge_all(top_pool, first(chars, 10));
  if (!broken) merge_all(top_pool, or_empty(chars_for_initials(dict, text, 10)));
  WordSet top;
  for (const auto& [word, weight] : top_pool) {
    merge_keep_max(main, word, weight);
    top.insert(word);
  }

  WordSet exact;
  for (const Candidate& c : of_length(first(all_phrases, 20), syllable_count)) exact.insert(c.word);
  for (const Candidate& c : first(chars, 20)) exact.insert(c.word);

  main = filter_by_lists(e, std::move(main));

  std::vector<KeyedUserWord> user = user_words_for_key(e.db, typed);
  // Read once for the user's words, the words that begin the letters and the fallback.
  const WordSet black = load_list_set(e.db, WordList::Black);
  std::erase_if(user, [&](const KeyedUserWord& u) { return black.contains(u.word); });
  for (const KeyedUserWord& u : user) main.erase(u.word);

  const bool nothing_covers = user.empty() && main.empty();
  // The decoder runs only when no word covers the letters: the sentence then
  // leads the list, and the caller's sentence call takes it from the engine.
  std::vector<Candidate> leading =
      leading_words(e, text, segments, black, nothing_covers ? kFallbackChars : kLeadingChars, nothing_covers);
  if (nothing_covers) return leading.empty() ? fallback(e, segments, black) : leading;

  std::vector<Candidate> sorted = to_list(std::move(main));
  std::sort(sorted.begin(), sorted.end(), FinalOrder{exact, top});

  std::vector<Candidate> plain, fuzzy_part;
  for (Candidate& c : sorted) (fuzzy.contains(c.word) ? fuzzy_part : plain).push_back(std::move(c));

  std::vector<Candidate> result;
  result.reserve(kResultCap);
  for (KeyedUserWord& u : user) result.push_back({std::move(u.word), kUserWordWeight});
  if (fuzzy_part.empty()) {
    result.insert(result.end(), plain.begin(), plain.end());
  } else {
    result.insert(result.end(), plain.begin(), plain.begin() + std::min(plain.size(), kPlainWithFuzzy));
    result.insert(result.end(), fuzzy_part.begin(), fuzzy_part.begin() + std::min(fuzzy_part.size(), kFuzzyKeep));
  }
  // A word the user pinned comes first for its own key, ahead even of the
  // words learned for that key.
  const WordSet pinned = load_list_set(e.db, WordList::White);
  if (!pinned.empty())
    std::stable_partition(result.begin(), result.end(),
                          [&](const Candidate& c) { return pinned.contains(c.word) && exact.contains(c.word); });
  if (!leading.empty()) {
    result.resize(std::min(result.size(), kResultCap - std::min(leading.size(), kLeadingRoom)));
    WordSet listed;
    for (const Candidate& c : result) listed.insert(c.word);
    for (Candidate& c : leading)
      if (listed.insert(c.word).second) result.push_back(std::move(c));
  }
  if (result.size() > kResultCap) result.resize(kResultCap);
  return result;
}

}  // namespace

std::vector<Candidate> query_candidates(Engine& e, std::string_view typed) {
  e.last_decoded = {};
  ReadTransaction dict_reads(e.db.dict_db);
  std::optional<ReadTransaction> user_reads;
  if (Connection* user = user_db_to_read(e.db, Wait::Brief)) user_reads.emplace(*user);
  const std::string text = spelled_as_table(typed);
  if (utf8_length(text) == 1) return query_one_char(e, text);
  if (text.find('\'') == std::string::npos) return query_text(e, text, segment_lenient(e.syllables, text), text, {});
  // An apostrophe breaks syllables (xi'an: two syllables, not xian): the
  // dictionary keys hold the letters alone.
  std::vector<LetterRun> runs = runs_between_breaks(text);
  std::erase_if(runs, [](const LetterRun& r) { return r.text.empty(); });
  std::vector<std::string> segments;
  for (const LetterRun& run : runs)
    for (std::string& s : segment_lenient(e.syllables, run.text)) segments.push_back(std::move(s));
  // A break at either end divides nothing.
  if (runs.size() < 2) runs.clear();
  return query_text(e, without_breaks(text), segments, text, runs);
}

}  // namespace tarnel
