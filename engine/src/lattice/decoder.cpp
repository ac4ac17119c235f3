#include "lattice/decoder.h"

#include <algorithm>
#include <cmath>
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
constexpr double kOffSplit = 0.5;       // per cut the leftmost-longest split does not make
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
};

// Collects the words of one span from the dictionary, best first.
class SpanGatherer {
 public:
  SpanGatherer(Connection& dict, std::string_view span, size_t max_chars, bool exact, bool at_last_letter)
      : dict_(dict), span_(span), max_chars_(max_chars), exact_(exact), at_last_letter_(at_last_letter) {}

  std::vector<SpanWord> gather() {
    const size_t len = span_.size();
    const int64_t limit = len < 3 ? kShortSpanLimit : kLongSpanLimit;
    take(phrases_for_key(dict_, span_, limit), false, max_chars_);
    // A span of whole syllables reads as those syllables: by initials, its a, e
    // and o would be the first letters of longer ones (e of en, o of ou), and no
    // other initials lookup finds a word short enough for it.
    if (!exact_) take(phrases_for_initials(dict_, span_, limit), false, max_chars_);
    // Completions only where the user may still be typing: inside the input the
    // next letters already follow, so a word that merely starts with the span
    // (yufa read as yufang) would be wrong there. Over whole syllables a
    // completion must read them with fewer syllables (jintia as jin + tian),
    // not as the same ones with the last made longer (xian as xiang).
    if (len > 3 && at_last_letter_)
      take(phrases_for_key_prefix(dict_, span_, kPrefixLimit), false, exact_ ? max_chars_ - 1 : max_chars_);
    if (exact_) take(chars_for_key(dict_, span_, limit), true, max_chars_);
    else if (len == 1) take(chars_for_initials(dict_, span_, kOneLetterCharLimit), true, max_chars_);

    std::vector<SpanWord> out;
    out.reserve(pool_.size());
    for (auto& [word, wc] : pool_) out.push_back({word, wc.first, wc.second});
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

  Connection& dict_;
  std::string_view span_;
  size_t max_chars_;
  bool exact_;
  bool at_last_letter_;
  std::map<std::string, std::pair<int64_t, size_t>, std::less<>> pool_;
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
  Lattice(const SyllableTable& syllables, Connection& dict, std::string letters)
      : dict_(dict),
        letters_(std::move(letters)),
        shapes_(syllables, letters_),
        nodes_(letters_.size() + 1),
        dead_length_(letters_.size(), static_cast<uint8_t>(kWindow + 1)),
        whole_(shapes_.exact_cuts(0, letters_.size()) ? letters_.size() : whole_syllables_length(syllables, letters_)),
        cut_(reading_cut_points(shapes_.lengths(), std::string_view(letters_).substr(0, whole_))) {
    nodes_[0].push_back(Entry{});
    // The whole syllables the letters begin with are read as syllables, cut
    // wherever a reading of them cuts; the letters after them (a syllable
    // still being typed, initials) are read on their own.
    leftmost_.assign(whole_ + 1, false);
    leftmost_[0] = true;
    if (auto cuts = shapes_.exact_cuts(0, whole_))
      for (size_t cut : *cuts) leftmost_[cut] = true;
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
    const size_t n = letters_.size();
    for (size_t end = 1; end <= n; ++end)
      for (size_t start = end > kWindow ? end - kWindow : 0; start < end; ++start) extend(start, end);
  }

  void extend(size_t start, size_t end) {
    if (nodes_[start].empty()) return;
    const bool in_whole = end <= whole_;
    if (in_whole ? !(cuts_at(start) && cuts_at(end)) : start < whole_) return;
    const auto syllables = shapes_.exact_syllables(start, end);
    if (in_whole ? !syllables : !syllables && !shapes_.splits_with_initials(start, end)) return;

    const std::string_view span = std::string_view(letters_).substr(start, end - start);
    const size_t max_chars = syllables ? std::max<size_t>(*syllables, 1) : span.size();
    if (span.size() >= dead_length_[start]) return;
    const std::vector<SpanWord> words =
        SpanGatherer(dict_, span, max_chars, syllables.has_value(), end == letters_.size()).gather();
    // Longer spans from this start find nothing either once no key starts
    // with this one; skipping them keeps long inputs from costing a full
    // window of lookups at every letter.
    if (words.empty() && span.size() >= 2 && !may_have_key_with_prefix(dict_, span))
      dead_length_[start] = static_cast<uint8_t>(span.size() + 1);
    double penalty = in_whole ? kPenaltyExact : kPenaltyLoose;
    if (in_whole && !leftmost_[end]) penalty += kOffSplit;
    for (const SpanWord& w : words) {
      double score = std::log(static_cast<double>(std::max<int64_t>(w.weight, 1))) +
                     kCharReward * static_cast<double>(w.chars) - penalty;
      if (!in_whole && w.chars == span.size()) score += kAbbrevBonus;
      const TextHash word_hash = TextHash::of(w.word);
      // nodes_[start] is not changed while nodes_[end] grows (start < end).
      const Node& from = nodes_[start];
      for (uint32_t i = 0; i < from.size(); ++i) {
        const Entry& prev = from[i];
        insert_entry(static_cast<uint32_t>(end),
                     Entry{static_cast<uint32_t>(start), i, w.word, prev.score + score, prev.nwords + 1,
                           prev.bytes + w.word.size(), prev.hash.then(word_hash, w.word.size())});
      }
    }
  }

  // Whether a reading the decoder takes cuts the whole syllables there.
  bool cuts_at(size_t p) const { return cut_[p] == kLeftmostCut || cut_[p] == kClosingCut; }

  // Keeps one entry per sentence text and the best kBeam, best first; an entry
  // with the text of one already held replaces it only with a higher score.
  void insert_entry(uint32_t at, Entry entry) {
    Node& node = nodes_[at];
    auto same = std::find_if(node.begin(), node.end(), [&](const Entry& held) { return same_text(held, entry); });
    if (same != node.end()) {
      if (entry.score <= same->score) return;
      *same = std::move(entry);
    } else {
      node.push_back(std::move(entry));
    }
    if (node.size() > 1) {
      std::stable_sort(node.begin(), node.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
      if (node.size() > kBeam) node.resize(kBeam);
    }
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
  size_t whole_;                      // letters of the whole syllables the input begins with
  std::vector<char> cut_;             // per position up to whole_: a reading cuts there (reading_cut_points)
  std::vector<bool> leftmost_;        // per position up to whole_: the leftmost-longest split cuts there
};

}  // namespace

std::optional<std::string> lattice_letters(std::string_view text) {
  const std::string letters = ascii_lower(trim_unicode(text));
  if (letters.empty()) return std::nullopt;
  for (char c : letters)
    if (c < 'a' || c > 'z') return std::nullopt;
  return spelled_as_table(letters);
}

std::vector<SentenceResult> decode_lattice(const SyllableTable& syllables, Connection& dict, std::string_view text,
                                           int64_t k) {
  auto letters = lattice_letters(text);
  if (!letters) return {};
  return Lattice(syllables, dict, std::move(*letters)).run(static_cast<size_t>(std::max<int64_t>(k, 1)));
}

std::vector<std::string> lattice_best_words(const SyllableTable& syllables, Connection& dict, std::string letters) {
  return Lattice(syllables, dict, std::move(letters)).best_words();
}

}  // namespace tarnel
