#include "lattice/decoder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "db/lookups.h"
#include "base/text.h"

namespace tarnel {

namespace {

constexpr size_t kWindow = 24;          // longest span, in letters
constexpr size_t kBeam = 4;             // partial sentences kept per position
constexpr double kCharReward = 1.5;     // per character of a word
constexpr double kPenaltyExact = 18.0;  // per word, input that segments into syllables
constexpr double kPenaltyLoose = 15.0;  // per word, input with initials
constexpr double kAbbrevBonus = 2.0;    // one character per letter in abbreviated input
// Per cut the leftmost-longest split does not make, by what it moves: a
// closing g often opens the next syllable (men|gai, hen|gan), a closing n
// before a vowel far less often (hen|an, not he|nan).
constexpr double kMovedG = 0.5;
constexpr double kMovedN = 3.0;
// More for a moved g when the leftmost-longest split reads a word across
// that cut (敬爱 of jing|ai against jin|gai): the typist spelled that word.
constexpr double kWordAcross = 6.0;
constexpr int64_t kWordAcrossWeight = 100;  // such a word this heavy at least
// Per cut at a vowel meeting point (yi|qi|an beside yi|qian), which the
// typist could have marked with an apostrophe: as much as the character the
// split adds earns, so the words alone decide (一起安装 against 以前装).
constexpr double kVowelSplit = kCharReward;
constexpr int64_t kShortSpanLimit = 12;  // candidates of a span under 3 letters
constexpr int64_t kLongSpanLimit = 6;    // candidates of a longer span
constexpr int64_t kPrefixLimit = 6;
constexpr int64_t kOneLetterCharLimit = 12;

// Two polynomial hashes of a text, extended word by word: equal texts hash
// equal however they were cut into words.
struct TextHash {
  uint64_t a = 0, b = 0;

  static constexpr uint64_t kBaseA = 1000003, kBaseB = 911382323;

  static TextHash of(std::string_view bytes) {
    TextHash h;
    for (unsigned char c : bytes) {
      h.a = h.a * kBaseA + c + 1;
      h.b = h.b * kBaseB + c + 1;
    }
    return h;
  }
  // The hash of this text followed by a word of `len` bytes hashed as `word`.
  TextHash then(const TextHash& word, size_t len) const {
    uint64_t pa = 1, pb = 1;
    for (size_t i = 0; i < len; ++i) {
      pa *= kBaseA;
      pb *= kBaseB;
    }
    return TextHash{a * pa + word.a, b * pb + word.b};
  }
  bool operator==(const TextHash&) const = default;
};

struct SpanWord {
  std::string word;
  int64_t weight;
  size_t chars;
  double penalty = 0;  // of the reading of the span the word takes
};

// The penalty of the reading of a span a phrase takes, given its initials
// (one letter per syllable); nothing when no reading the decoder takes fits.
using ReadingPenalty = std::optional<double> (*)(const void* lattice, std::string_view initials);

// Collects the words of one span from the dictionary, best first.
class SpanGatherer {
 public:
  SpanGatherer(Connection& dict, std::string_view span, size_t max_chars, bool exact, bool at_last_letter)
      : dict_(dict), span_(span), max_chars_(max_chars), exact_(exact), at_last_letter_(at_last_letter) {}

  // Phrases of whole syllables are taken only in a reading the decoder takes,
  // with its penalty; single characters and completions read the span as
  // typed. `prefix_chars`: the most characters of a completion.
  SpanGatherer& read_by(ReadingPenalty reading, const void* lattice, size_t prefix_chars, bool singles) {
    reading_ = reading;
    lattice_ = lattice;
    prefix_chars_ = prefix_chars;
    singles_ = singles;
    return *this;
  }

  std::vector<SpanWord> gather() {
    const size_t len = span_.size();
    const int64_t limit = len < 3 ? kShortSpanLimit : kLongSpanLimit;
    if (reading_) take_read(phrases_with_initials_for_key(dict_, span_, limit));
    else take(phrases_for_key(dict_, span_, limit), false, max_chars_);
    // A span of whole syllables reads as those syllables: by initials, its a, e
    // and o would be the first letters of longer ones (e of en, o of ou), and no
    // other initials lookup finds a word short enough for it.
    if (!exact_) take(phrases_for_initials(dict_, span_, limit), false, max_chars_);
    // Completions only where the user may still be typing: inside the input the
    // next letters already follow, so a word that merely starts with the span
    // (yufa read as yufang) would be wrong there. Over whole syllables a
    // completion must read them with fewer syllables (jintia as jin + tian),
    // not as the same ones with the last made longer (xian as xiang).
    if (len > 3 && at_last_letter_ && (!reading_ || prefix_chars_ > 0))
      take(phrases_for_key_prefix(dict_, span_, kPrefixLimit), false,
           reading_ ? prefix_chars_ : exact_ ? max_chars_ - 1 : max_chars_);
    if (exact_ && (!reading_ || singles_)) take(chars_for_key(dict_, span_, limit), true, max_chars_);
    else if (len == 1) take(chars_for_initials(dict_, span_, kOneLetterCharLimit), true, max_chars_);

    std::vector<SpanWord> out;
    out.reserve(pool_.size());
    for (auto& [word, wc] : pool_) {
      const auto read = penalties_.find(word);
      out.push_back({word, wc.first, wc.second, read == penalties_.end() ? 0.0 : read->second});
    }
    // The map is in ascending byte order, so a stable sort by weight keeps
    // equal weights in word order.
    std::stable_sort(out.begin(), out.end(), [](const SpanWord& a, const SpanWord& b) { return a.weight > b.weight; });
    if (out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
    return out;
  }

 private:
  void take(const Lookup& rows, bool single_chars, size_t max_chars) {
    if (!rows.ok()) return;  // a failed lookup contributes nothing
    for (const Candidate& c : rows.value()) {
      if (c.word.empty()) continue;
      const size_t chars = utf8_length(c.word);
      if (chars > max_chars || (single_chars && chars != 1)) continue;
      auto [it, inserted] = pool_.try_emplace(c.word, c.weight, chars);
      if (!inserted) it->second.first = std::max(it->second.first, c.weight);
    }
  }

  void take_read(const Result<std::vector<PhraseWithInitials>>& rows) {
    if (!rows.ok()) return;
    for (const PhraseWithInitials& row : rows.value()) {
      const Candidate& c = row.phrase;
      const size_t chars = utf8_length(c.word);
      if (c.word.empty() || chars > max_chars_ || chars != row.initials.size()) continue;
      const std::optional<double> penalty = reading_(lattice_, row.initials);
      if (!penalty) continue;
      auto [it, inserted] = pool_.try_emplace(c.word, c.weight, chars);
      if (!inserted) it->second.first = std::max(it->second.first, c.weight);
      auto [read, first] = penalties_.try_emplace(c.word, *penalty);
      if (!first) read->second = std::min(read->second, *penalty);
    }
  }

  Connection& dict_;
  std::string_view span_;
  size_t max_chars_;
  bool exact_;
  bool at_last_letter_;
  ReadingPenalty reading_ = nullptr;
  const void* lattice_ = nullptr;
  size_t prefix_chars_ = 0;
  bool singles_ = true;
  std::map<std::string, std::pair<int64_t, size_t>, std::less<>> pool_;
  std::map<std::string, double, std::less<>> penalties_;
};

// Syllable structure of the typed letters, computed once per call: which
// syllables match at each position, so that every span can be checked and
// segmented without scanning the whole inventory again.
class SpanShapes {
 public:
  SpanShapes(const SyllableTable& table, std::string_view letters)
      : letters_(letters), lengths_(syllable_lengths_at(table, letters)) {}

  // Ends of the syllables of the span's exact segmentation (the leftmost-longest
  // split that can still be completed), or nothing when it has none.
  std::optional<std::vector<size_t>> exact_cuts(size_t start, size_t end) const {
    const std::vector<char> reach = reachable(start, end, false);
    if (!reach[0]) return std::nullopt;
    std::vector<size_t> cuts;
    for (size_t p = start; p < end;)
      for (size_t len : lengths_[p])
        if (p + len <= end && reach[p + len - start]) {
          cuts.push_back(p += len);
          break;
        }
    return cuts;
  }

  // Syllable count of the span's exact segmentation, or nothing when it has none.
  std::optional<size_t> exact_syllables(size_t start, size_t end) const {
    if (auto cuts = exact_cuts(start, end)) return cuts->size();
    return std::nullopt;
  }

  // Whether the span splits into syllables and single initial letters.
  bool splits_with_initials(size_t start, size_t end) const { return reachable(start, end, true)[0] != 0; }

  const std::vector<std::vector<size_t>>& lengths() const { return lengths_; }

 private:
  // reach[p - start]: the letters from p to end split into pieces.
  std::vector<char> reachable(size_t start, size_t end, bool with_initials) const {
    std::vector<char> reach(end - start + 1, 0);
    reach[end - start] = 1;
    for (size_t p = end; p-- > start;) {
      for (size_t len : lengths_[p])
        if (p + len <= end && reach[p + len - start]) {
          reach[p - start] = 1;
          break;
        }
      if (!reach[p - start] && with_initials && is_initial_letter(letters_[p]) && reach[p + 1 - start])
        reach[p - start] = 1;
    }
    return reach;
  }

  std::string_view letters_;
  std::vector<std::vector<size_t>> lengths_;  // per position, longest first
};

// Runs the decode's many lookups in one read transaction: one snapshot of the
// dictionary and one file lock instead of one per statement.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Connection& c) : c_(c), active_(c.exec("BEGIN").ok()) {}
  ~ReadSnapshot() {
    if (active_) (void)c_.exec("COMMIT");
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Connection& c_;
  bool active_;
};

// One partial sentence kept at a letter position. Its text is not stored: it is
// the text of entry `prev_entry` of node `prev_node` followed by `word`, and a
// node's entries never change once later positions read them, so memory grows
// with the input, not with the square of it. The text's length and two hashes
// tell most different texts apart without walking the chain.
struct Entry {
  uint32_t prev_node = 0;
  uint32_t prev_entry = 0;
  std::string word;
  double score = 0.0;
  uint32_t nwords = 0;
  size_t bytes = 0;
  TextHash hash;
};

using Node = std::vector<Entry>;

class Lattice {
 public:
  // `typed`: lower-case letters, perhaps with syllable breaks between runs
  // that each split exactly but the last (see splits_at_breaks).
  Lattice(const SyllableTable& syllables, Connection& dict, std::string_view typed)
      : dict_(dict),
        letters_(without_breaks(typed)),
        shapes_(syllables, letters_),
        nodes_(letters_.size() + 1),
        dead_length_(letters_.size(), static_cast<uint8_t>(kWindow + 1)),
        break_(letters_.size() + 1, 0) {
    nodes_[0].push_back(Entry{});
    // The whole syllables the letters begin with are read as syllables, cut
    // wherever a reading of them cuts, and always at a break; the letters
    // after them (a syllable still being typed, initials) are read on their own.
    const std::vector<LetterRun> runs = runs_between_breaks(typed);
    size_t at = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      const std::string_view run = runs[i].text;
      const bool last = i + 1 == runs.size();
      const size_t whole = !last || shapes_.exact_cuts(at, at + run.size()) ? run.size()
                                                                             : whole_syllables_length(syllables, run);
      const std::vector<char> cut = reading_cut_points(syllable_lengths_at(syllables, run.substr(0, whole)),
                                                       run.substr(0, whole));
      cut_.insert(cut_.end(), cut.begin(), cut.end() - 1);
      leftmost_.resize(at + whole + 1, false);
      leftmost_[at] = true;
      if (auto cuts = shapes_.exact_cuts(at, at + whole))
        for (size_t c : *cuts) leftmost_[c] = true;
      if (i > 0) break_[at] = 1;
      whole_ = at + whole;
      at += run.size();
      if (last) cut_.push_back(cut.back());
    }
    penalty_at_.assign(whole_ + 1, 0.0);
    word_after_vowel_.assign(whole_ + 1, 0);
    for (size_t p = 1; p < whole_; ++p)
      if (cut_[p] == kVowelCut) penalty_at_[p] = kVowelSplit;
  }

  std::vector<SentenceResult> run(size_t k) {
    fill();
    const size_t n = letters_.size();
    std::vector<uint32_t> order(nodes_[n].size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return nodes_[n][a].score > nodes_[n][b].score; });
    if (order.size() > k) order.resize(k);
    std::vector<SentenceResult> out;
    for (uint32_t i : order) {
      const Entry& entry = nodes_[n][i];
      out.push_back(SentenceResult{text_of(static_cast<uint32_t>(n), i), entry.score, entry.nwords});
    }
    return out;
  }

  // The words of the best sentence, in order; empty when nothing decodes.
  std::vector<std::string> best_words() {
    fill();
    const Node& last = nodes_[letters_.size()];
    if (last.empty()) return {};
    uint32_t best = 0;
    for (uint32_t i = 1; i < last.size(); ++i)
      if (last[i].score > last[best].score) best = i;
    std::vector<std::string> words;
    for (const Entry* entry = &last[best]; entry->nwords != 0; entry = &nodes_[entry->prev_node][entry->prev_entry])
      words.push_back(entry->word);
    std::reverse(words.begin(), words.end());
    return words;
  }

 private:
  void fill() {
    ReadSnapshot snapshot(dict_);
    weigh_moved_letters();
    find_words_after_vowels();
    const size_t n = letters_.size();
    for (size_t end = 1; end <= n; ++end)
      for (size_t start = end > kWindow ? end - kWindow : 0; start < end; ++start) extend(start, end);
  }

  // The penalty of each cut the leftmost-longest split does not make (see
  // kMovedN, kMovedG, kWordAcross), and of the same cut inside a word: none
  // where the two syllables around it read a word both as typed and with the
  // letter moved, so that the words' weights alone decide between those
  // readings (西南 of xi|nan against 新安 of xin|an, 敏感 against 命案).
  void weigh_moved_letters() {
    inside_at_ = penalty_at_;
    for (size_t p = 1; p < whole_; ++p) {
      if (cut_[p] != kClosingCut) continue;
      penalty_at_[p] = inside_at_[p] = letters_[p] == 'n' ? kMovedN : kMovedG;
      // The leftmost-longest syllables [a, b) holding p and [b, c) after it.
      size_t a = p, b = p + 1, c = 0;
      while (!leftmost_[a]) --a;
      while (b < whole_ && !leftmost_[b]) ++b;
      if (b >= whole_ || break_[b]) continue;
      for (c = b + 1; c < whole_ && !leftmost_[c];) ++c;
      const TwoSyllableWords words = two_syllable_words(a, b, c, p);
      // kMovedN alone keeps the leftmost-longest reading's words.
      if (letters_[p] == 'g' && words.typed_heavy) penalty_at_[p] += kWordAcross;
      inside_at_[p] = words.typed && words.moved ? 0.0 : penalty_at_[p];
    }
  }

  // Whether the letters of the leftmost-longest syllables [a, b) and [b, c)
  // read a word of two characters as typed (one of kWordAcrossWeight or
  // more: heavy) and with the closing letter at p moved to the next syllable.
  struct TwoSyllableWords {
    bool typed = false, typed_heavy = false, moved = false;
  };
  TwoSyllableWords two_syllable_words(size_t a, size_t b, size_t c, size_t p) const {
    TwoSyllableWords words;
    const auto rows = phrases_with_initials_for_key(dict_, std::string_view(letters_).substr(a, c - a), kLongSpanLimit);
    if (!rows.ok()) return words;
    const std::string typed{letters_[a], letters_[b]}, moved{letters_[a], letters_[p]};
    for (const PhraseWithInitials& row : rows.value()) {
      if (utf8_length(row.phrase.word) != 2) continue;
      if (row.initials == typed) {
        words.typed = true;
        words.typed_heavy = words.typed_heavy || row.phrase.weight >= kWordAcrossWeight;
      }
      words.moved = words.moved || row.initials == moved;
    }
    return words;
  }

  // Whether a reading the decoder takes cuts the whole syllables at p.
  bool cuts_at(size_t p) const { return cut_[p] == kLeftmostCut || cut_[p] == kClosingCut; }

  // Whether a word of the whole syllables may begin or end at p: also at a
  // vowel meeting point, where only words of two or more syllables meet
  // (一起|安装 of yi|qi|an|zhuang; 西 + 安 never stands for 先).
  bool bounds_words_at(size_t p) const { return cuts_at(p) || cut_[p] == kVowelCut; }

  // The words of the spans that begin at each vowel meeting point, found once
  // per input: a meeting point no word begins at ends none either, so most
  // never cost a lookup of the spans that end there.
  void find_words_after_vowels() {
    for (size_t p = 1; p < whole_; ++p) {
      if (cut_[p] != kVowelCut) continue;
      for (size_t end = p + 2; end <= std::min(whole_, p + kWindow); ++end) {
        if (break_[end - 1]) break;  // no word crosses a break
        if (!bounds_words_at(end)) continue;
        // A lone a, e or o after the cut (qi|e|du of qiedu, ha|o) is far more
        // often the final of the syllable before it than a word's first syllable.
        const auto cuts = shapes_.exact_cuts(p, end);
        if (!cuts || cuts->size() < 2 || cuts->front() == p + 1) continue;
        const std::string_view span = std::string_view(letters_).substr(p, end - p);
        std::vector<SpanWord> words = words_at_vowel_cut(span, cuts->size());
        if (!words.empty()) {
          words_after_vowel_.emplace(std::pair{p, end}, std::move(words));
          word_after_vowel_[p] = 1;
        } else if (!some_key_starts_with(dict_, span)) {
          break;
        }
      }
    }
  }

  // The words of a span of two or more syllables that begins or ends at a
  // vowel meeting point: the phrases of its letters, one lookup.
  std::vector<SpanWord> words_at_vowel_cut(std::string_view span, size_t syllables) const {
    std::vector<SpanWord> words;
    const Lookup rows = phrases_for_key(dict_, span, kLongSpanLimit);
    if (!rows.ok()) return words;
    for (const Candidate& c : rows.value()) {
      const size_t chars = utf8_length(c.word);
      if (chars >= 2 && chars <= syllables) words.push_back({c.word, c.weight, chars});
    }
    return words;
  }

  // The least penalty of a reading of the span [start, end) into syllables
  // with these initials that cuts only where cuts_at allows and at every
  // break inside it; nothing when there is none.
  std::optional<double> reading_penalty(size_t start, size_t end, std::string_view initials) const {
    constexpr double kNone = 1e9;
    const size_t width = end - start + 1;
    std::vector<double> best((initials.size() + 1) * width, kNone);
    auto at = [&](size_t j, size_t p) -> double& { return best[j * width + (p - start)]; };
    at(0, start) = 0;
    for (size_t j = 0; j < initials.size(); ++j)
      for (size_t p = start; p < end; ++p) {
        if (at(j, p) >= kNone || letters_[p] != initials[j]) continue;
        for (size_t len : shapes_.lengths()[p]) {
          const size_t q = p + len;
          if (q > end || (q < end && !cuts_at(q))) continue;
          bool crosses = false;
          for (size_t r = p + 1; r < q; ++r) crosses = crosses || break_[r];
          if (crosses) continue;
          const double cost = at(j, p) + (q < end && !leftmost_[q] ? inside_at_[q] : 0.0);
          at(j + 1, q) = std::min(at(j + 1, q), cost);
        }
      }
    const double found = at(initials.size(), end);
    return found < kNone ? std::optional<double>(found) : std::nullopt;
  }

  struct SpanReading {
    const Lattice* lattice;
    size_t start, end;
    static std::optional<double> of(const void* self, std::string_view initials) {
      const auto* r = static_cast<const SpanReading*>(self);
      return r->lattice->reading_penalty(r->start, r->end, initials);
    }
  };

  void extend(size_t start, size_t end) {
    if (nodes_[start].empty()) return;
    const bool in_whole = end <= whole_;
    if (in_whole ? !(bounds_words_at(start) && bounds_words_at(end)) : start < whole_) return;
    const bool from_vowel = in_whole && cut_[start] == kVowelCut, to_vowel = in_whole && cut_[end] == kVowelCut;
    if (to_vowel && !word_after_vowel_[end]) return;
    const auto after_vowel = from_vowel ? words_after_vowel_.find({start, end}) : words_after_vowel_.end();
    if (from_vowel && after_vowel == words_after_vowel_.end()) return;
    bool broken = false;  // a break inside the span
    for (size_t p = start + 1; in_whole && p < end; ++p) broken = broken || break_[p];
    if (to_vowel && broken) return;
    const auto syllables = shapes_.exact_syllables(start, end);
    if (to_vowel && (!syllables || *syllables < 2)) return;
    if (in_whole ? !syllables && !broken : !syllables && !shapes_.splits_with_initials(start, end)) return;

    const std::string_view span = std::string_view(letters_).substr(start, end - start);
    if (span.size() >= dead_length_[start]) return;
    size_t max_chars = syllables ? std::max<size_t>(*syllables, 1) : span.size();
    const SpanReading reading{this, start, end};
    const bool at_last_letter = end == letters_.size();
    size_t other_cuts = 0;  // inside the span, where another reading cuts
    for (size_t p = start + 1; in_whole && p < end; ++p) other_cuts += cuts_at(p) && !leftmost_[p];
    std::vector<SpanWord> words;
    if (from_vowel) {
      words = after_vowel->second;
    } else if (to_vowel) {
      words = words_at_vowel_cut(span, *syllables);
    } else if (in_whole && (other_cuts > 0 || broken)) {
      // Phrases may read the span otherwise than its leftmost-longest split,
      // at the cost of the cuts that reading makes; a break is always cut.
      // Only such spans read the phrases' initials, which their index lacks.
      max_chars += other_cuts;
      if (broken) max_chars = end - start;
      words = SpanGatherer(dict_, span, max_chars, true, at_last_letter)
                  .read_by(&SpanReading::of, &reading, broken || !syllables ? 0 : *syllables - 1, !broken)
                  .gather();
    } else {
      words = SpanGatherer(dict_, span, max_chars, syllables.has_value(), at_last_letter).gather();
    }
    // Longer spans from this start find nothing either once no key starts
    // with this one; skipping them keeps long inputs from costing a full
    // window of lookups at every letter.
    if (words.empty() && span.size() >= 2 && !may_have_key_with_prefix(dict_, span))
      dead_length_[start] = static_cast<uint8_t>(span.size() + 1);
    double penalty = in_whole ? kPenaltyExact : kPenaltyLoose;
    if (in_whole && !leftmost_[end]) penalty += penalty_at_[end];
    for (const SpanWord& w : words) {
      double score = std::log(static_cast<double>(std::max<int64_t>(w.weight, 1))) +
                     kCharReward * static_cast<double>(w.chars) - penalty - w.penalty;
      if (!in_whole && w.chars == span.size()) score += kAbbrevBonus;
      const TextHash word_hash = TextHash::of(w.word);
      // nodes_[start] is not changed while nodes_[end] grows (start < end).
      const Node& from = nodes_[start];
      for (uint32_t i = 0; i < from.size(); ++i) {
        const Entry& prev = from[i];
        // Turned away before it is built (see insert_entry): the rest of
        // `from` scores lower still, and a full node's last only rises.
        if (nodes_[end].size() >= kBeam && prev.score + score <= nodes_[end].back().score) break;
        insert_entry(static_cast<uint32_t>(end),
                     Entry{static_cast<uint32_t>(start), i, w.word, prev.score + score, prev.nwords + 1,
                           prev.bytes + w.word.size(), prev.hash.then(word_hash, w.word.size())});
      }
    }
  }

  // Keeps one entry per sentence text and the best kBeam, best first; an entry
  // with the text of one already held replaces it only with a higher score.
  void insert_entry(uint32_t at, Entry entry) {
    Node& node = nodes_[at];
    // The node is kept best first, so an entry no better than the last of a
    // full one never enters (nor replaces its own text, which scores as well).
    if (node.size() >= kBeam && entry.score <= node.back().score) return;
    auto same = std::find_if(node.begin(), node.end(), [&](const Entry& held) { return same_text(held, entry); });
    if (same != node.end()) {
      if (entry.score <= same->score) return;
      node.erase(same);
    }
    // After every entry that scores as well: the first to reach a score keeps its place.
    const auto place = std::upper_bound(node.begin(), node.end(), entry.score,
                                        [](double score, const Entry& held) { return score > held.score; });
    node.insert(place, std::move(entry));
    if (node.size() > kBeam) node.pop_back();
  }

  // Whether two entries spell the same text: compared from the end, word by
  // word, until both chains reach one and the same earlier entry.
  bool same_text(const Entry& a, const Entry& b) const {
    if (a.bytes != b.bytes || !(a.hash == b.hash)) return false;
    TextCursor x{this, &a, a.word.size()}, y{this, &b, b.word.size()};
    for (;;) {
      if (x.at_word_start() && y.at_word_start() && x.entry->prev_node == y.entry->prev_node &&
          x.entry->prev_entry == y.entry->prev_entry)
        return true;  // the rest is one shared prefix
      if (x.done() || y.done()) return x.done() && y.done();
      if (x.back() != y.back()) return false;
    }
  }

  // Walks a sentence's bytes backwards through its chain of entries.
  struct TextCursor {
    const Lattice* lattice;
    const Entry* entry;
    size_t left;  // bytes of entry->word not yet walked

    bool at_word_start() const { return left == 0; }
    bool done() {
      skip_empty();
      return left == 0 && entry->nwords == 0;
    }
    char back() {
      skip_empty();
      return entry->word[--left];
    }
    void skip_empty() {
      while (left == 0 && entry->nwords != 0) {
        entry = &lattice->nodes_[entry->prev_node][entry->prev_entry];
        left = entry->word.size();
      }
    }
  };

  std::string text_of(uint32_t node, uint32_t index) const {
    const Entry* entry = &nodes_[node][index];
    std::string text(entry->bytes, '\0');
    for (size_t end = text.size(); entry->nwords != 0; entry = &nodes_[entry->prev_node][entry->prev_entry]) {
      end -= entry->word.size();
      text.replace(end, entry->word.size(), entry->word);
    }
    return text;
  }

  Connection& dict_;
  std::string letters_;
  SpanShapes shapes_;
  std::vector<Node> nodes_;
  std::vector<uint8_t> dead_length_;  // per start: spans this long or longer find no word
  std::vector<double> inside_at_;     // per position up to whole_: penalty_at_, of a cut inside a word
  std::vector<char> break_;           // per position: a syllable break was typed there
  size_t whole_ = 0;                  // letters of the whole syllables the input begins with
  std::vector<char> cut_;             // per position up to whole_: the reading_cut_points of each run, runs joined
  std::vector<bool> leftmost_;        // per position up to whole_: the leftmost-longest split of its run cuts there
  std::vector<double> penalty_at_;    // per position up to whole_: of a cut the leftmost-longest split does not make
  std::vector<char> word_after_vowel_;  // per position up to whole_: a word begins at this vowel meeting point
  std::map<std::pair<size_t, size_t>, std::vector<SpanWord>> words_after_vowel_;  // by span
};

}  // namespace

std::optional<std::string> lattice_letters(std::string_view text) {
  std::string letters;
  for (char c : ascii_lower(trim_unicode(text))) {
    if (c == '\'') {
      // A break at either end divides nothing; doubled, it is one.
      if (!letters.empty() && letters.back() != '\'') letters += c;
      continue;
    }
    if (c < 'a' || c > 'z') return std::nullopt;
    letters += c;
  }
  if (!letters.empty() && letters.back() == '\'') letters.pop_back();
  if (letters.empty()) return std::nullopt;
  return spelled_as_table(letters);
}

namespace {

// Whether every run of the letters but the last splits exactly: the lattice
// then reads them in one, each break a cut that no word's syllable crosses.
bool splits_at_breaks(const SyllableTable& syllables, std::string_view letters) {
  const std::vector<LetterRun> runs = runs_between_breaks(letters);
  for (size_t i = 0; i + 1 < runs.size(); ++i)
    if (!is_full_pinyin(syllables, runs[i].text)) return false;
  return true;
}

// The best sentences of letters whose runs do not all split exactly: each run
// decoded on its own, their best sentences joined.
std::vector<SentenceResult> decode_runs(const SyllableTable& syllables, Connection& dict, std::string_view letters) {
  SentenceResult joined{"", 0.0, 0};
  for (const LetterRun& run : runs_between_breaks(letters)) {
    std::vector<SentenceResult> best = Lattice(syllables, dict, run.text).run(1);
    if (best.empty()) return {};
    joined.sentence += best.front().sentence;
    joined.score += best.front().score;
    joined.nwords += best.front().nwords;
  }
  return {joined};
}

}  // namespace

std::vector<SentenceResult> decode_lattice(const SyllableTable& syllables, Connection& dict, std::string_view text,
                                           int64_t k) {
  auto letters = lattice_letters(text);
  if (!letters) return {};
  if (!splits_at_breaks(syllables, *letters)) return decode_runs(syllables, dict, *letters);
  return Lattice(syllables, dict, *letters).run(static_cast<size_t>(std::max<int64_t>(k, 1)));
}

std::vector<std::string> lattice_best_words(const SyllableTable& syllables, Connection& dict, std::string letters) {
  if (!splits_at_breaks(syllables, letters)) {
    std::vector<std::string> words;
    for (const LetterRun& run : runs_between_breaks(letters)) {
      std::vector<std::string> part = Lattice(syllables, dict, run.text).best_words();
      if (part.empty()) return {};
      std::move(part.begin(), part.end(), std::back_inserter(words));
    }
    return words;
  }
  return Lattice(syllables, dict, letters).best_words();
}

}  // namespace tarnel
