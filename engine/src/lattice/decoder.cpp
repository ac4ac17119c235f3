#include "lattice/decoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "db/lookups.h"
#include "engine/operations.h"
#include "base/text.h"

namespace tarnel {

namespace {

constexpr size_t kWindow = 24;          // longest span, in letters
constexpr size_t kBeam = 4;             // partial sentences kept per position
constexpr double kCharReward = 1.5;     // per character of a word
constexpr double kPenaltyExact = 18.0;  // per word, input that segments into syllables
constexpr double kPenaltyLoose = 15.0;  // per word, input with initials
constexpr double kAbbrevBonus = 2.0;    // one character per letter in abbreviated input
constexpr int64_t kShortSpanLimit = 12;  // candidates of a span under 3 letters
constexpr int64_t kLongSpanLimit = 6;    // candidates of a longer span
constexpr int64_t kPrefixLimit = 6;
constexpr int64_t kOneLetterCharLimit = 12;

using Node = std::vector<SentenceResult>;

// Lower-cased letters, or nothing when the trimmed text is empty or holds any
// byte that is not an ASCII letter.
std::optional<std::string> normalise(std::string_view text) {
  const std::string letters = ascii_lower(trim_unicode(text));
  if (letters.empty()) return std::nullopt;
  for (char c : letters)
    if (c < 'a' || c > 'z') return std::nullopt;
  return letters;
}

// Inserts an extension, keeping one entry per sentence text and the best kBeam.
void insert_entry(Node& node, SentenceResult entry) {
  auto same = std::find_if(node.begin(), node.end(), [&](const SentenceResult& r) { return r.sentence == entry.sentence; });
  if (same != node.end()) {
    if (entry.score <= same->score) return;
    *same = std::move(entry);
  } else {
    node.push_back(std::move(entry));
  }
  if (node.size() > 1) {
    std::stable_sort(node.begin(), node.end(), [](const SentenceResult& a, const SentenceResult& b) { return a.score > b.score; });
    if (node.size() > kBeam) node.resize(kBeam);
  }
}

struct SpanWord {
  std::string word;
  int64_t weight;
  size_t chars;
};

// Collects the words of one span from the dictionary, best first.
class SpanGatherer {
 public:
  SpanGatherer(Connection& dict, std::string_view span, size_t max_chars, bool exact)
      : dict_(dict), span_(span), max_chars_(max_chars), exact_(exact) {}

  std::vector<SpanWord> gather() {
    const size_t len = span_.size();
    const int64_t limit = len < 3 ? kShortSpanLimit : kLongSpanLimit;
    take(phrases_for_key(dict_, span_, limit), false);
    take(phrases_for_initials(dict_, span_, limit), false);
    if (len > 3) take(phrases_for_key_prefix(dict_, span_, kPrefixLimit), false);
    if (len == 1) take(chars_for_initials(dict_, span_, kOneLetterCharLimit), true);
    else if (exact_) take(chars_for_key(dict_, span_, limit), true);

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
  void take(const Lookup& rows, bool single_chars) {
    if (!rows) return;  // a failed lookup contributes nothing
    for (const Candidate& c : *rows) {
      if (c.word.empty()) continue;
      const size_t chars = utf8_length(c.word);
      if (chars > max_chars_ || (single_chars && chars != 1)) continue;
      auto [it, inserted] = pool_.try_emplace(c.word, c.weight, chars);
      if (!inserted) it->second.first = std::max(it->second.first, c.weight);
    }
  }

  Connection& dict_;
  std::string_view span_;
  size_t max_chars_;
  bool exact_;
  std::map<std::string, std::pair<int64_t, size_t>, std::less<>> pool_;
};

// Syllable structure of the typed letters, computed once per call: which
// syllables match at each position, so that every span can be checked and
// segmented without scanning the whole inventory again.
class SpanShapes {
 public:
  SpanShapes(const SyllableTable& table, std::string_view letters) : letters_(letters), lengths_(letters.size()) {
    for (size_t p = 0; p < letters.size(); ++p) {
      for (std::string_view syl : table.syllables)  // longest first
        if (p + syl.size() <= letters.size() && letters.compare(p, syl.size(), syl) == 0) {
          auto& at = lengths_[p];
          if (std::find(at.begin(), at.end(), syl.size()) == at.end()) at.push_back(syl.size());
        }
    }
  }

  // Syllable count of the span's exact segmentation (the leftmost-longest split
  // that can still be completed), or nothing when it has none.
  std::optional<size_t> exact_syllables(size_t start, size_t end) const {
    const std::vector<char> reach = reachable(start, end, false);
    if (!reach[0]) return std::nullopt;
    size_t count = 0;
    for (size_t p = start; p < end; ++count)
      for (size_t len : lengths_[p])
        if (p + len <= end && reach[p + len - start]) {
          p += len;
          break;
        }
    return count;
  }

  // Whether the span splits into syllables and single initial letters.
  bool splits_with_initials(size_t start, size_t end) const { return reachable(start, end, true)[0] != 0; }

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
  explicit ReadSnapshot(Connection& c) : c_(c), active_(static_cast<bool>(c.exec("BEGIN"))) {}
  ~ReadSnapshot() {
    if (active_) (void)c_.exec("COMMIT");
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Connection& c_;
  bool active_;
};

class Lattice {
 public:
  Lattice(Engine& e, std::string letters)
      : e_(e), letters_(std::move(letters)), shapes_(e.syllables, letters_), nodes_(letters_.size() + 1) {
    nodes_[0].push_back(SentenceResult{});
    if (auto seg = segment_syllables(e_.syllables.syllables, letters_)) {
      exact_input_ = true;
      boundary_.assign(letters_.size() + 1, false);
      boundary_[0] = true;
      size_t pos = 0;
      for (const std::string& syllable : *seg) boundary_[pos += syllable.size()] = true;
    }
  }

  std::vector<SentenceResult> run(size_t k) {
    ReadSnapshot snapshot(e_.db.dict_db);
    const size_t n = letters_.size();
    for (size_t end = 1; end <= n; ++end)
      for (size_t start = end > kWindow ? end - kWindow : 0; start < end; ++start) extend(start, end);
    Node last = nodes_[n];
    std::stable_sort(last.begin(), last.end(), [](const SentenceResult& a, const SentenceResult& b) { return a.score > b.score; });
    if (last.size() > k) last.resize(k);
    return last;
  }

 private:
  void extend(size_t start, size_t end) {
    if (nodes_[start].empty()) return;
    if (exact_input_ && !(boundary_[start] && boundary_[end])) return;
    const auto syllables = shapes_.exact_syllables(start, end);
    if (!syllables && !shapes_.splits_with_initials(start, end)) return;

    const std::string_view span = std::string_view(letters_).substr(start, end - start);
    const size_t max_chars = syllables ? std::max<size_t>(*syllables, 1) : span.size();
    const std::vector<SpanWord> words = SpanGatherer(e_.db.dict_db, span, max_chars, syllables.has_value()).gather();
    const double penalty = exact_input_ ? kPenaltyExact : kPenaltyLoose;
    for (const SpanWord& w : words) {
      double score = std::log(static_cast<double>(std::max<int64_t>(w.weight, 1))) +
                     kCharReward * static_cast<double>(w.chars) - penalty;
      if (!exact_input_ && w.chars == span.size()) score += kAbbrevBonus;
      // nodes_[start] is not changed while nodes_[end] grows (start < end).
      for (const SentenceResult& prev : nodes_[start])
        insert_entry(nodes_[end], SentenceResult{prev.sentence + w.word, prev.score + score, prev.nwords + 1});
    }
  }

  Engine& e_;
  std::string letters_;
  SpanShapes shapes_;
  std::vector<Node> nodes_;
  bool exact_input_ = false;
  std::vector<bool> boundary_;
};

std::vector<SentenceResult> decode_at_least_one(Engine& e, std::string_view pinyin, int64_t k) {
  return decode_lattice(e, pinyin, std::max<int64_t>(k, 1));
}

int64_t at_least_one(int v) { return std::max(v, 1); }

}  // namespace

std::vector<SentenceResult> decode_lattice(Engine& e, std::string_view text, int64_t k) {
  auto letters = normalise(text);
  if (!letters) return {};
  return Lattice(e, std::move(*letters)).run(static_cast<size_t>(std::max<int64_t>(k, 1)));
}

std::vector<SentenceResult> decode_sentences(Engine& e, std::string_view pinyin, int n) {
  return decode_at_least_one(e, pinyin, at_least_one(n));
}

std::vector<std::string> sentence_texts(Engine& e, std::string_view pinyin, int n, int min_words) {
  const int64_t wanted = at_least_one(n);
  const int64_t min_n = at_least_one(min_words);
  std::vector<std::string> out;
  for (SentenceResult& r : decode_at_least_one(e, pinyin, 3 * wanted)) {
    if (static_cast<int64_t>(out.size()) >= wanted) break;
    if (static_cast<int64_t>(r.nwords) >= min_n) out.push_back(std::move(r.sentence));
  }
  return out;
}

std::string smart_sentence(Engine& e, std::string_view pinyin) {
  auto best = decode_lattice(e, pinyin, 1);
  return best.empty() ? std::string() : std::move(best.front().sentence);
}

std::string smart_sentence_min(Engine& e, std::string_view pinyin, int min_words) {
  const auto results = decode_lattice(e, pinyin, 8);
  const bool any_single = std::any_of(results.begin(), results.end(), [](const SentenceResult& r) { return r.nwords == 1; });
  if (min_words > 1 && any_single) return {};
  const int64_t min_n = at_least_one(min_words);
  for (const SentenceResult& r : results)
    if (static_cast<int64_t>(r.nwords) >= min_n) return r.sentence;
  return {};
}

}  // namespace tarnel
