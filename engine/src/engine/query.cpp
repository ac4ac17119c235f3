// The candidate query behind tarnel_ime_query: typed letters → ordered
// candidates. One character takes a short road (prefix characters and exact
// phrases); anything else gathers characters, phrases, completions, fuzzy
// variants and initials, filters them through the lists, puts the user's words
// for the key in front and orders the rest.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

#include "db/lookups.h"
#include "db/user_words.h"
#include "db/word_lists.h"
#include "engine/fuzzy.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "engine/sentences.h"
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
constexpr int64_t kCompletionShare = 10;    // see lead_with_whole_syllables
constexpr size_t kKeptFirsts = 2;           // see Engine::kept_first
constexpr size_t kBeforeOtherReadings = 2;  // the leading reading's best, ahead of the other readings' words
constexpr size_t kOtherReadingWords = 3;    // per other reading of the letters
constexpr size_t kBeforeVowelReadings = 3;  // the leading reading's best, ahead of the readings split at a vowel
constexpr size_t kVowelReadingSyllables = 3;  // leading ones read otherwise: 你自己 of ni zi jian
constexpr int64_t kFarRarer = 100;          // see read_last_syllable_as_typed
constexpr int64_t kGrownLookup = 10;        // words of the typed initials, weighed against the grown ones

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

// A list and what leads it.
struct Listed {
  std::vector<Candidate> list;
  bool covered = false;  // it opens with words that cover the letters, not with words that begin them
  bool learned = false;  // it opens with the user's words for the letters
  bool exact = false;    // it opens with a word keyed by exactly the letters
};

// The user's words for the key that the list shows, of `min_chars` characters
// or more and not black-listed, taken out of the pool: they lead it.
std::vector<KeyedUserWord> take_user_words(Engine& e, const WordLists& lists, std::string_view key, size_t min_chars,
                                           Pool& pool) {
  std::vector<KeyedUserWord> user = user_words_for_key(e.db, key);
  std::erase_if(user, [&](const KeyedUserWord& u) {
    return utf8_length(u.word) < min_chars || lists.black.contains(u.word);
  });
  for (const KeyedUserWord& u : user) pool.erase(u.word);
  return user;
}

// Road A: a single typed character. When it is a syllable of its own (a, e,
// o), the characters read exactly so come first: e is 额 or 饿 before 恩.
// The words keyed by exactly the letter come first too, whatever their
// length, as an abbreviation's do for two letters (复旦 saved under f, which
// the characters that f begins would push out). The user's words of two or
// more characters under the letter come before them (the word manager keeps
// 复旦 there while the dictionary cannot be written); the characters picked
// under a letter leave its list as it is. At most 50.
Listed query_one_char(Engine& e, const WordLists& lists, std::string_view text) {
  Connection& dict = e.db.dict_db;
  Pool pool;
  merge_all(pool, or_empty(chars_for_key_prefix(dict, text, 50)));
  const WordWeights phrases = or_empty(phrases_for_key(dict, text, 50));
  merge_all(pool, phrases);
  WordSet exact;
  for (const Candidate& c : phrases) exact.insert(c.word);
  if (is_full_pinyin(e.syllables, text)) {
    const WordWeights chars = or_empty(chars_for_key(dict, text, 50));
    merge_all(pool, chars);
    for (const Candidate& c : chars) exact.insert(c.word);
  }
  pool = filter_by_lists(lists, std::move(pool));
  std::vector<KeyedUserWord> user = take_user_words(e, lists, text, 2, pool);
  std::vector<Candidate> rest = to_list(std::move(pool));
  std::sort(rest.begin(), rest.end(), [&](const Candidate& a, const Candidate& b) {
    const bool ea = exact.contains(a.word), eb = exact.contains(b.word);
    return ea != eb ? ea : by_weight_then_word(a, b);
  });
  std::vector<Candidate> list;
  list.reserve(std::min(user.size() + rest.size(), kResultCap));
  for (KeyedUserWord& u : user) list.push_back({std::move(u.word), kUserWordWeight});
  list.insert(list.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  if (list.size() > kResultCap) list.resize(kResultCap);
  return {std::move(list), true, !user.empty()};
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
std::vector<Candidate> first_syllable_chars(Engine& e, std::string_view first, const WordSet& black, size_t count) {
  if (first.empty()) return {};
  WordWeights chars = or_empty(chars_for_key(e.db.dict_db, first, static_cast<int64_t>(count)));
  std::erase_if(chars, [&](const Candidate& c) { return black.contains(c.word); });
  return chars;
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

// Whether a phrase with these initials (one per character) reads as the typed
// letters before `end` with a syllable boundary at every break: they split
// into whole syllables, none across a break, whose first letters are the
// initials. Reading each character with its most common sound instead would
// lose 银行 for yin'hang.
class OnBreaks {
 public:
  OnBreaks(const SyllableTable& table, std::string_view typed)
      : typed_(typed), lengths_(syllable_lengths_at(table, typed)) {}

  bool fit(std::string_view initials, size_t end) const {
    // read[p][j]: a syllable ends before p with j initials read.
    std::vector<std::vector<char>> read(end + 1, std::vector<char>(initials.size() + 1, 0));
    read[0][0] = 1;
    for (size_t p = 0; p < end; ++p)
      for (size_t j = 0; j <= initials.size(); ++j) {
        if (!read[p][j]) continue;
        if (typed_[p] == '\'') read[p + 1][j] = 1;
        else if (j < initials.size() && typed_[p] == initials[j])
          for (size_t len : lengths_[p])
            if (p + len <= end) read[p + len][j + 1] = 1;
      }
    return read[end][initials.size()] != 0;
  }

 private:
  std::string_view typed_;
  std::vector<std::vector<size_t>> lengths_;  // per byte: lengths of the syllables there
};

// The words of the decoder's sentence for the letters, breaks and all, as the
// sentence call reads them; empty when they do not decode.
std::vector<std::string> sentence_words(Engine& e, std::string_view letters) {
  return best_sentence_words(e, letters);
}

// The decoder's words joined from the first on, each join a word that begins
// the letters, longest first; `whole` tells whether `letters` are all of the
// typed letters, in which case the whole sentence is left out, and
// `last_may_grow` whether their last syllable may still be typed longer.
std::vector<Candidate> sentence_beginnings(Engine& e, std::string_view letters, bool whole, bool last_may_grow) {
  const std::vector<std::string> words = sentence_words(e, letters);
  std::vector<Candidate> out;
  std::string joined;
  size_t last = whole && !words.empty() ? words.size() - 1 : words.size();
  // A lone last character on a syllable that may still grow is most often the
  // first of a word not typed out (问家 of wenjia for 文件), and the word
  // before it was chosen to go with it: the beginning leaves both out.
  if (last_may_grow && last >= 2 && last + 1 == words.size() && utf8_length(words.back()) == 1) --last;
  for (size_t i = 0; i < last; ++i) {
    joined += words[i];
    if (utf8_length(joined) >= 2) out.push_back({joined, 0});
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The lengths of the syllables that begin the run and that another reading of
// it starts with (men of mengai, see reading_cut_points); `first` is the
// leftmost-longest one's.
std::vector<size_t> other_first_syllables(const SyllableTable& table, std::string_view run, size_t first) {
  std::vector<size_t> out;
  if (run.empty()) return out;
  // Another reading cuts only before an n or g (see reading_cut_points): most
  // letters are done without splitting all of them.
  const size_t longest = table.syllables.empty() ? 0 : table.syllables.front().size();
  const std::vector<std::vector<size_t>> at_start = syllable_lengths_at(table, run.substr(0, longest));
  const auto other = [&](size_t len) {
    return len != first && len < run.size() && (run[len] == 'n' || run[len] == 'g');
  };
  if (std::none_of(at_start[0].begin(), at_start[0].end(), other)) return out;
  const std::vector<std::vector<size_t>> lengths = syllable_lengths_at(table, run);
  const std::vector<char> cut = reading_cut_points(lengths, run);
  for (size_t len : lengths[0])
    if (other(len) && cut[len]) out.push_back(len);
  return out;
}

// The syllable counts of the exact readings of the letters (no breaks) other
// than `count`, the leftmost-longest one's (2 for xian: xi an); counts past
// the longest word are left out.
std::vector<size_t> other_reading_counts(const SyllableTable& table, std::string_view letters, size_t count) {
  const std::vector<std::vector<size_t>> lengths = syllable_lengths_at(table, letters);
  // counts[p]: bit c is set when the letters from p on split into c syllables.
  std::vector<uint64_t> counts(letters.size() + 1, 0);
  counts[letters.size()] = 1;
  for (size_t p = letters.size(); p-- > 0;)
    for (size_t len : lengths[p]) counts[p] |= counts[p + len] << 1;
  std::vector<size_t> out;
  for (size_t c = 1; c < 64; ++c)
    if (c != count && (counts[0] >> c & 1)) out.push_back(c);
  return out;
}

// Puts the candidates of `more` that the list does not hold at position `at`
// (or its end), in their order.
void insert_unlisted(std::vector<Candidate>& list, std::vector<Candidate> more, size_t at) {
  if (more.empty()) return;
  WordSet listed;
  for (const Candidate& c : list) listed.insert(c.word);
  std::erase_if(more, [&](const Candidate& c) { return !listed.insert(c.word).second; });
  const auto where = list.begin() + static_cast<std::ptrdiff_t>(std::min(at, list.size()));
  list.insert(where, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The best characters of each other reading's first syllable, to follow the
// best few of the leading reading's.
std::vector<Candidate> other_first_syllable_chars(Engine& e, std::string_view run, size_t first, const WordSet& black) {
  std::vector<Candidate> more;
  for (size_t len : other_first_syllables(e.syllables, run, first))
    for (Candidate& c : first_syllable_chars(e, run.substr(0, len), black, kOtherReadingWords))
      more.push_back(std::move(c));
  return more;
}

// The best words of two characters or more that read the letters of the run
// up to where another reading cuts them at a vowel (一起 of yi qi an beside yi
// qian, 提案 of ti an beside tian): up to a cut the leftmost-longest reading
// (`spans`) does not make, or up to its first syllable, read as more than one,
// within its first three syllables (the words of a reading split at a vowel
// are short). The n/g readings have their words among the leading words
// already (们该), and so have the words that end where it cuts after its
// second syllable or later (same letters read otherwise). One statement for
// all the cuts.
std::vector<Candidate> other_reading_words(Engine& e, std::string_view run, const std::vector<SyllableSpan>& spans,
                                           size_t letters_end, bool at_break, const WordSet& black) {
  // No word ends where the letters do (they are the list's) or where a typed
  // break does (the syllable before it reads as typed: xian').
  if (spans.empty()) return {};
  const bool closed = at_break || run.size() == letters_end;
  const size_t last = spans[std::min(spans.size(), kVowelReadingSyllables) - 1].end;
  // The cuts of the letters up to a syllable end two past the last one read
  // otherwise: the readings that differ before it come back to the
  // leftmost-longest one by then, and a long clause is not split whole on every key.
  const size_t upto = spans.size() > kVowelReadingSyllables + 2 ? spans[kVowelReadingSyllables + 1].end : run.size();
  const std::vector<char> cut = reading_cut_points(e.syllables, run.substr(0, upto));
  std::vector<std::string> keys;
  size_t next_span = 1;  // spans before it end before p
  bool cut_before = false;        // some reading cuts the letters before p: they may read as two syllables or more
  bool vowel_cut_before = false;  // one of them before a vowel (ti|an)
  for (size_t p = 1; p <= std::min(last, upto) && keys.size() < kKeysAtOnce; ++p) {
    while (next_span < spans.size() && spans[next_span].end < p) ++next_span;
    const bool leftmost_longest = next_span < spans.size() && spans[next_span].end == p;
    if (cut[p] != kNoCut && cut_before && (vowel_cut_before || cut[p] == kVowelCut) && !(closed && p == run.size()) &&
        !leftmost_longest)
      keys.emplace_back(run.substr(0, p));
    cut_before = cut_before || cut[p] != kNoCut;
    vowel_cut_before = vowel_cut_before || cut[p] == kVowelCut;
  }
  if (keys.empty()) return {};
  auto rows = best_phrases_for_keys(e.db.dict_db, keys, static_cast<int64_t>(kOtherReadingWords));
  if (!rows.ok()) return {};
  // A word whose characters, one per syllable of the leftmost-longest
  // reading, would cover all the letters is left out: a pick takes all the
  // letters of such a word without asking its reading (提案 of tianhen).
  const auto covers_all = [&](size_t length) {
    return length > spans.size() || spans[length - 1].end == letters_end;
  };
  std::vector<Candidate> out;
  for (KeyedPhrase& row : rows.value()) {
    const size_t length = utf8_length(row.phrase.word);
    if (length >= 2 && length == row.initials.size() && !covers_all(length) && !black.contains(row.phrase.word))
      out.push_back(std::move(row.phrase));
  }
  std::stable_sort(out.begin(), out.end(), by_weight_then_word);
  if (out.size() > kOtherReadingWords) out.resize(kOtherReadingWords);
  return out;
}

// What a sentence is corrected with, a piece at a time, when the letters hold
// two or more syllables (the last one perhaps still being typed): the words
// that begin the letters and leave some over, longest first (the beginnings of
// the decoder's sentence when `decode`, and the dictionary's best word for each
// run of leading syllables, read by one statement, whose syllables fall on the
// typed breaks, with the best of another reading of those letters: 们该 beside
// 蒙爱), then `chars` characters of the first syllable, those of another
// reading's first syllable among them (们 for mengai). Empty for fewer
// syllables. `typed` is the text with its breaks, `spans` its leading
// syllables.
std::vector<Candidate> leading_words(Engine& e, std::string_view typed, const std::vector<SyllableSpan>& spans,
                                     const WordSet& black, size_t chars, bool decode) {
  if (spans.empty()) return {};
  const bool whole = typed.find_first_not_of('\'', spans.back().end) == std::string_view::npos;
  if (whole && spans.size() < 2) return {};
  // keys[k - 2]: the letters of the first k syllables, when letters are left over.
  std::vector<std::string> keys;
  const size_t longest = std::min(spans.size() - (whole ? 1 : 0), kLongestLeadingWord);
  for (size_t k = 2; k <= longest; ++k) keys.push_back(without_breaks(typed.substr(0, spans[k - 1].end)));

  std::vector<Candidate> out;
  if (!keys.empty()) {
    const std::vector<KeyedPhrase> rows = [&] {
      auto r = best_phrases_for_keys(e.db.dict_db, keys, 5);
      return r.ok() ? std::move(r.value()) : std::vector<KeyedPhrase>{};
    }();
    const bool broken = typed.find('\'') != std::string_view::npos;
    std::optional<OnBreaks> on_breaks;
    auto fits = [&](const KeyedPhrase& row, size_t k) {
      if (!on_breaks) on_breaks.emplace(e.syllables, typed);
      return on_breaks->fit(row.initials, spans[k - 1].end);
    };
    for (size_t k = keys.size() + 1; k >= 2; --k) {
      const KeyedPhrase* chosen = nullptr;
      for (const KeyedPhrase& row : rows) {
        if (row.key != keys[k - 2] || black.contains(row.phrase.word)) continue;
        const size_t length = utf8_length(row.phrase.word);
        if (!chosen) {
          if (length != k || (broken && !fits(row, k))) continue;
          chosen = &row;
          out.push_back(row.phrase);
        } else if (row.initials != chosen->initials && length == row.initials.size() && fits(row, k)) {
          out.push_back(row.phrase);  // the same letters read otherwise
          break;
        }
      }
    }
  }
  // The decoder's beginnings after the dictionary's words of their length:
  // across a break they join words of runs decoded apart.
  if (decode && (spans.size() >= 3 || (spans.size() == 2 && !whole)))
    for (Candidate& c : sentence_beginnings(e, whole ? typed : typed.substr(0, spans.back().end), whole,
                                            whole && begins_a_syllable(e.syllables, typed.substr(spans.back().begin))))
      out.push_back(std::move(c));
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) { return utf8_length(a.word) > utf8_length(b.word); });
  WordSet seen;
  std::erase_if(out, [&](const Candidate& c) { return black.contains(c.word) || !seen.insert(c.word).second; });
  const SyllableSpan& head = spans.front();
  const std::string first = without_breaks(typed.substr(head.begin, head.end - head.begin));
  const size_t run_end = std::min(typed.find('\'', head.begin), spans.back().end);
  const std::string_view run = typed.substr(head.begin, run_end - head.begin);
  std::vector<Candidate> first_chars = first_syllable_chars(e, first, black, chars);
  std::vector<Candidate> other_chars = other_first_syllable_chars(e, run, first.size(), black);
  WordSet other_first;
  for (const Candidate& c : other_chars) other_first.insert(c.word);
  insert_unlisted(first_chars, std::move(other_chars), kBeforeOtherReadings);
  for (Candidate& c : first_chars) out.push_back(std::move(c));

  // The words of readings split at a vowel, rarely meant, follow the best
  // three of the leading reading (穿 of chuandian before 传递 of chuan di an),
  // and the n/g readings' characters (见 of jian gei ni before 吉安 of ji an):
  // the best of them is the last of a first page that opens with the
  // sentence. Where words cover the letters, the leading words follow them
  // off the first page: they are not looked up.
  if (!decode) return out;
  std::vector<SyllableSpan> in_run;
  for (const SyllableSpan& s : spans)
    if (s.end <= run_end) in_run.push_back({s.begin - head.begin, s.end - head.begin});
  const bool at_break = run_end < typed.size() && typed[run_end] == '\'';
  std::vector<Candidate> others = other_reading_words(e, run, in_run, typed.size() - head.begin, at_break, black);
  if (others.empty()) return out;
  size_t at = kBeforeVowelReadings;
  for (size_t i = 0; i < out.size(); ++i)
    if (other_first.contains(out[i].word)) at = std::max(at, i + 1);
  // Moved up where they come later already (一起 among the decoder's
  // beginnings, after 一起安装); those before stay.
  WordSet ahead;
  for (size_t i = 0; i < std::min(at, out.size()); ++i) ahead.insert(out[i].word);
  std::erase_if(others, [&](const Candidate& c) { return ahead.contains(c.word); });
  WordSet moved;
  for (const Candidate& c : others) moved.insert(c.word);
  std::erase_if(out, [&](const Candidate& c) { return moved.contains(c.word); });
  insert_unlisted(out, std::move(others), at);
  return out;
}

// The phrases for the letters whose syllables fall on the typed breaks.
WordWeights phrases_on_breaks(Engine& e, std::string_view letters, std::string_view typed) {
  auto rows = phrases_with_initials_for_key(e.db.dict_db, letters, 50);
  if (!rows.ok()) return {};
  const OnBreaks on_breaks(e.syllables, typed);
  WordWeights out;
  for (PhraseWithInitials& row : rows.value())
    if (utf8_length(row.phrase.word) == row.initials.size() && on_breaks.fit(row.initials, typed.size()))
      out.push_back(std::move(row.phrase));
  return out;
}

// Whole syllables are read as typed (beiji 北极, qubeiji 去北极): a completion
// with one character per syllable, whose last syllable it grows (今天 of jinti,
// 去北京 of qubeiji), leads only where the reading as typed is far rarer than
// it: the best word that covers the letters (浸提), or, when none does, the
// best word of their last two syllables (北极 of qubeiji); else it follows the
// words that cover the letters, and where none does it is left out, so that
// the sentence of the letters as typed leads. `list` is in its final order.
void read_last_syllable_as_typed(Engine& e, std::vector<Candidate>& list, const std::vector<Candidate>& completed,
                                 const WordWeights& phrases, const std::vector<std::string>& segments) {
  WordSet grown;
  for (const Candidate& c : completed)
    if (utf8_length(c.word) == segments.size()) grown.insert(c.word);
  if (grown.empty()) return;
  // Only words of these very syllables, the last one grown: 可能 of kenen
  // reads ke neng, another reading of the letters, and never leads for it.
  std::string initials;
  for (const std::string& s : segments) initials += s.front();
  WordSet same_initials;
  for (const Candidate& c : or_empty(phrases_for_initials(e.db.dict_db, initials, kGrownLookup)))
    same_initials.insert(c.word);
  std::erase_if(grown, [&](const std::string& word) { return !same_initials.contains(word); });
  if (grown.empty()) return;
  const WordWeights covering = of_length(phrases, segments.size());
  int64_t typed = covering.empty() ? 0 : covering.front().weight;
  if (covering.empty()) {
    const std::string last_two = segments[segments.size() - 2] + segments.back();
    for (const Candidate& c : of_length(or_empty(phrases_for_key(e.db.dict_db, last_two, 5)), 2))
      typed = std::max(typed, c.weight);
  }
  if (typed <= 0) return;  // no reading as typed to weigh: the list stands (jintia: 今天)
  const auto far_heavier = [&](const Candidate& c) { return c.weight / kFarRarer >= typed; };
  const auto is_grown = [&](const Candidate& c) { return grown.contains(c.word); };
  if (covering.empty())
    std::erase_if(list, [&](const Candidate& c) { return is_grown(c) && !far_heavier(c); });
  else
    std::stable_partition(list.begin(), list.end(), [&](const Candidate& c) { return is_grown(c) && far_heavier(c); });
}

// Road B: every other text. `text` holds letters only; `segments` are its
// syllables, split where the user typed a break, and `leading_spans` those
// that open it (see leading_syllables); `typed` is the text as typed,
// the key of the user's words; `broken` tells whether breaks divide the
// letters. Across a break no lookup reads the letters as one: no single
// character, completion or initials spans it.
Listed query_text(Engine& e, const WordLists& lists, std::string_view text, const std::vector<std::string>& segments,
                  const std::vector<SyllableSpan>& leading_spans, std::string_view typed, bool broken) {
  Connection& dict = e.db.dict_db;
  const size_t syllable_count = characters_typed(segments.size(), typed);

  Pool main;
  WordSet fuzzy;
  // Across breaks no character covers the letters: those of the first
  // syllable follow the words that begin them.
  const WordWeights chars = broken ? WordWeights{} : or_empty(chars_for_key(dict, text, 50));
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
      broken ? phrases_on_breaks(e, text, typed) : or_empty(phrases_for_key(dict, text, 50));
  merge_all(main, of_length(all_phrases, syllable_count));

  const WordWeights by_initials = broken ? WordWeights{} : or_empty(phrases_for_initials(dict, text, 20));
  const bool full_pinyin = is_full_pinyin(e.syllables, text);
  const bool one_full_syllable = full_pinyin && segments.size() == 1;
  const std::vector<Candidate> completed =
      text.size() >= 2 && !one_full_syllable && !broken ? completions(e, text, by_initials) : std::vector<Candidate>{};
  merge_all(main, completed);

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

  main = filter_by_lists(lists, std::move(main));

  std::vector<KeyedUserWord> user = take_user_words(e, lists, typed, 1, main);
  const WordSet& black = lists.black;

  const bool nothing_covers = user.empty() && main.empty();
  // The decoder runs only when no word covers the letters: the sentence then
  // leads the list, and the caller's sentence call takes it from the engine.
  std::vector<Candidate> leading =
      leading_words(e, typed, leading_spans, black, nothing_covers ? kFallbackChars : kLeadingChars, nothing_covers);
  if (nothing_covers) {
    if (leading.empty())
      return {first_syllable_chars(e, segments.empty() ? std::string_view() : segments.front(), black, kFallbackChars)};
    if (leading.size() > kResultCap) leading.resize(kResultCap);
    return {std::move(leading)};
  }

  std::vector<Candidate> sorted = to_list(std::move(main));
  std::sort(sorted.begin(), sorted.end(), FinalOrder{exact, top});
  if (full_pinyin && segments.size() >= 2) read_last_syllable_as_typed(e, sorted, completed, all_phrases, segments);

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
  const WordSet& pinned = lists.white;
  if (!pinned.empty())
    std::stable_partition(result.begin(), result.end(),
                          [&](const Candidate& c) { return pinned.contains(c.word) && exact.contains(c.word); });
  // The words of the letters' other readings, read by the same lookup, not yet listed.
  std::vector<Candidate> others;
  if (!broken) {
    WordSet listed;
    for (const Candidate& c : result) listed.insert(c.word);
    for (size_t count : other_reading_counts(e.syllables, text, syllable_count))
      for (Candidate& c : of_length(all_phrases, count))
        if (!black.contains(c.word) && !listed.contains(c.word)) others.push_back(std::move(c));
    std::stable_sort(others.begin(), others.end(), by_weight_then_word);
    if (others.size() > kOtherReadingWords) others.resize(kOtherReadingWords);
  }
  // Room for both: the words that cover the letters give way, never the
  // leading words kept room for.
  const size_t room = std::min(leading.size(), kLeadingRoom) + others.size();
  result.resize(std::min(result.size(), kResultCap - room));
  if (!leading.empty()) {
    WordSet listed;
    for (const Candidate& c : result) listed.insert(c.word);
    for (Candidate& c : leading)
      if (listed.insert(c.word).second) result.push_back(std::move(c));
  }
  insert_unlisted(result, std::move(others), user.size() + kBeforeOtherReadings);
  if (result.size() > kResultCap) result.resize(kResultCap);
  const bool learned = !user.empty();
  const bool exact_first = !result.empty() && exact.contains(result.front().word);
  return {std::move(result), true, learned, exact_first};
}

// The list for letters as the table spells them, by road. `spans` are their
// syllables as every reading of the letters takes them (see syllable_spans),
// `leading` those that open them.
Listed query_letters(Engine& e, const WordLists& lists, const std::string& text, const std::vector<SyllableSpan>& spans,
                     const std::vector<SyllableSpan>& leading) {
  if (utf8_length(text) == 1) return query_one_char(e, lists, text);
  std::vector<std::string> segments;
  for (const SyllableSpan& s : spans) segments.push_back(text.substr(s.begin, s.end - s.begin));
  if (text.find('\'') == std::string::npos) return query_text(e, lists, text, segments, leading, text, false);
  // An apostrophe breaks syllables (xi'an: two syllables, not xian): the
  // dictionary keys hold the letters alone. A break at either end divides nothing.
  std::vector<LetterRun> runs = runs_between_breaks(text);
  std::erase_if(runs, [](const LetterRun& r) { return r.text.empty(); });
  return query_text(e, lists, without_breaks(text), segments, leading, text, runs.size() >= 2);
}

// The versions of the databases a query reads, as SQLite's data version
// tells them (it changes when another connection commits); asked of the
// pager, which costs no statement, once a read has refreshed it.
Engine::ReadStamp read_stamp(Engine& e, Connection* user) {
  auto version = [](Connection& c) {
    unsigned int v = 0;
    return sqlite3_file_control(c.raw(), "main", SQLITE_FCNTL_DATA_VERSION, &v) == SQLITE_OK ? int64_t{v} : -1;
  };
  return {version(e.db.dict_db), user, user ? version(*user) : 0};
}

const Candidate* kept_first_of(const Engine& e, std::string_view letters, const Engine::ReadStamp& stamp) {
  for (const Engine::KeptFirst& k : e.kept_first)
    if (k.letters == letters && k.stamp == stamp) return &k.first;
  return nullptr;
}

// Keeps the first candidate of the letters, in place of the oldest kept.
const Candidate& keep_first(Engine& e, std::string letters, Candidate first, const Engine::ReadStamp& stamp) {
  std::vector<Engine::KeptFirst>& kept = e.kept_first;
  std::erase_if(kept, [&](const Engine::KeptFirst& k) { return k.letters == letters || !(k.stamp == stamp); });
  if (kept.size() >= kKeptFirsts) kept.erase(kept.begin());
  kept.push_back({std::move(letters), std::move(first), stamp});
  return kept.back().first;
}

// The first candidate of the whole syllables alone, as a key before kept it,
// else queried when `may_query`. Valid until the next one is kept.
const Candidate* first_of_whole(Engine& e, const WordLists& lists, const std::string& whole,
                                const std::vector<SyllableSpan>& spans, const Engine::ReadStamp& stamp,
                                bool may_query) {
  if (const Candidate* kept = kept_first_of(e, whole, stamp)) return kept;
  if (!may_query) return nullptr;
  std::vector<Candidate> alone = query_letters(e, lists, whole, spans, spans).list;
  if (alone.empty()) return nullptr;
  return &keep_first(e, whole, std::move(alone.front()), stamp);
}

void put_first(std::vector<Candidate>& list, Candidate lead) {
  std::erase_if(list, [&](const Candidate& c) { return c.word == lead.word; });
  list.insert(list.begin(), std::move(lead));
  if (list.size() > kResultCap) list.resize(kResultCap);
}

// While a syllable is still being typed after whole ones (kan guo, then z),
// the first candidate of the whole syllables alone leads and the letters after
// them stay composing: a word that completes them leads only when it weighs at
// least a tenth of that candidate (时间 for shij, not 可以说是 for keyis), and
// the words the user chose for these very letters stay first.
void lead_with_whole_syllables(Engine& e, const WordLists& lists, const std::string& whole,
                               const std::vector<SyllableSpan>& spans, const Engine::ReadStamp& stamp,
                               Listed& listed) {
  if (listed.learned) return;
  const Candidate* lead = first_of_whole(e, lists, whole, spans, stamp, true);
  if (!lead) return;
  const std::vector<Candidate>& list = listed.list;
  if (listed.covered && !list.empty() && list.front().weight >= lead->weight / kCompletionShare) return;
  put_first(listed.list, *lead);
}

// Letters that end in a whole syllable that may still grow (bi of zaibi, on
// the way to zaibian) read as typed, yet the syllables before it are settled:
// the first candidate of those alone leads unless the list opens with a word
// keyed by exactly the letters (南极 of nanji), with one that reads them
// otherwise (时间 of shijia, not 是: the last syllable tells their reading), or
// with a word for all the letters that begins with that candidate and weighs
// at least a tenth of it, as while a syllable is still being typed (如果 of
// rugu). A beginning of the decoder's sentence that only adds words to it
// (定义一个是 of dingyiyigeshiwuku, beside 定义一个) reads the last syllable
// as typed and does not lead.
void keep_settled_syllables(Engine& e, const WordLists& lists, const std::string& whole,
                            const std::vector<SyllableSpan>& spans, size_t syllables, const Engine::ReadStamp& stamp,
                            Listed& listed) {
  if (listed.learned || listed.exact || listed.list.empty()) return;
  // Where no word covers the letters the window leads with their sentence:
  // the order after it is worth no query of its own, the kept candidate serves.
  const Candidate* lead = first_of_whole(e, lists, whole, spans, stamp, listed.covered);
  if (!lead) return;
  const Candidate& first = listed.list.front();
  if (first.word == lead->word || !first.word.starts_with(lead->word)) return;
  if (utf8_length(first.word) >= syllables && first.weight >= lead->weight / kCompletionShare) return;
  put_first(listed.list, *lead);
}

}  // namespace

std::vector<Candidate> query_candidates(Engine& e, std::string_view typed) {
  e.decoded.clear();
  ReadTransaction dict_reads(e.db.dict_db);
  std::optional<ReadTransaction> user_reads;
  forget_recently_stored(e.db);
  Connection* user = user_db_to_read(e.db, Wait::Brief);
  if (user) user_reads.emplace(*user);
  const WordLists lists = read_word_lists(e);
  const std::string text = spelled_as_table(typed);
  // The syllables as every reading of the letters takes them: whole ones
  // first, so that a syllable still being typed borrows no letter of them.
  const std::vector<SyllableSpan> spans = syllable_spans(e.syllables, text);
  const std::vector<SyllableSpan> leading = leading_syllables(spans, text);
  Listed listed = query_letters(e, lists, text, spans, leading);
  const Engine::ReadStamp stamp = read_stamp(e, user);  // after the reads: the pagers know of other commits
  if (!leading.empty() && text.find_first_not_of('\'', leading.back().end) != std::string::npos) {
    lead_with_whole_syllables(e, lists, text.substr(0, leading.back().end), leading, stamp, listed);
  } else if (!leading.empty() && !listed.list.empty()) {
    const SyllableSpan& last = leading.back();
    if (leading.size() >= 2 && last.end == text.size() &&
        begins_a_syllable(e.syllables, std::string_view(text).substr(last.begin)))
      keep_settled_syllables(e, lists, text.substr(0, leading[leading.size() - 2].end),
                             {leading.begin(), leading.end() - 1}, leading.size(), stamp, listed);
    keep_first(e, text, listed.list.front(), stamp);
  }
  return std::move(listed.list);
}

}  // namespace tarnel
