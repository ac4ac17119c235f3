/*
 * Answers the engine's sentence requests through the lattice decoder, and keeps a small cache in
 * Engine::decoded that links two calls together. best_sentence_words decodes the normalised
 * letters of a query once and stores the best sentence's words under those letters. A later
 * smart_sentence on the same letters joins those words and removes the entry, so the cache is
 * spent by one sentence call. The other reads decode afresh, asking for at least one result and
 * filtering by word count where the caller sets a minimum.
 */
#include "engine/sentences.h"

#include <algorithm>
#include <cstdint>

#include "engine/operations.h"
#include "lattice/decoder.h"

namespace tarnel {

namespace {

std::vector<SentenceResult> decode(Engine& e, std::string_view pinyin, int64_t k) {
  return decode_lattice(e.syllables, e.db.dict_db, pinyin, k);
}

// Clamping k to at least 1 means a zero or negative count still asks the decoder for the single
// best sentence.
std::vector<SentenceResult> decode_at_least_one(Engine& e, std::string_view pinyin, int64_t k) {
  return decode(e, pinyin, std::max<int64_t>(k, 1));
}

int64_t at_least_one(int v) { return std::max(v, 1); }

}  // namespace

// Text that lattice_letters cannot turn into letters gives an empty list, and nothing is cached
// for it; the cache is searched linearly by exact letters.
std::vector<std::string> best_sentence_words(Engine& e, std::string_view text) {
  auto letters = lattice_letters(text);
  if (!letters) return {};
  // One query may ask twice (for the letters and for their whole syllables).
  for (const Engine::DecodedSentence& d : e.decoded)
    if (d.letters == *letters) return d.words;
  std::vector<std::string> words = lattice_best_words(e.syllables, e.db.dict_db, *letters);
  // The letters are moved into the cache, but the words are copied, because the same vector is
  // also returned to the caller.
  e.decoded.push_back({std::move(*letters), words});
  return words;
}

std::vector<SentenceResult> decode_sentences(Engine& e, std::string_view pinyin, int n) {
  return decode_at_least_one(e, pinyin, at_least_one(n));
}

std::vector<std::string> sentence_texts(Engine& e, std::string_view pinyin, int n, int min_words) {
  const int64_t wanted = at_least_one(n);
  const int64_t min_n = at_least_one(min_words);
  std::vector<std::string> out;
  // Three times the wanted count is decoded because results with too few words are dropped. For
  // example, n=2 and min_words=3 decodes 6 and keeps the first 2 with three or more words; the
  // list is shorter when fewer pass.
  for (SentenceResult& r : decode_at_least_one(e, pinyin, 3 * wanted)) {
    if (static_cast<int64_t>(out.size()) >= wanted) break;
    if (static_cast<int64_t>(r.nwords) >= min_n) out.push_back(std::move(r.sentence));
  }
  return out;
}

std::string smart_sentence(Engine& e, std::string_view pinyin) {
  if (auto letters = lattice_letters(pinyin)) {
    auto kept = std::find_if(e.decoded.begin(), e.decoded.end(),
                             [&](const Engine::DecodedSentence& d) { return d.letters == *letters; });
    if (kept != e.decoded.end() && !kept->words.empty()) {
      std::string sentence;
      for (const std::string& w : kept->words) sentence += w;
      // Erasing the entry makes the kept words serve a single smart_sentence; an entry with no
      // words is left in place, and the call decodes instead.
      e.decoded.erase(kept);
      return sentence;
    }
  }
  auto best = decode(e, pinyin, 1);
  return best.empty() ? std::string() : std::move(best.front().sentence);
}

std::string smart_sentence_min(Engine& e, std::string_view pinyin, int min_words) {
  const auto results = decode(e, pinyin, 8);
  const bool any_single = std::any_of(results.begin(), results.end(), [](const SentenceResult& r) { return r.nwords == 1; });
  // If min_words is above 1 and any of the top 8 results is a single word, the whole call returns
  // empty. With results of 2 words and then 1 word and min_words=2, the answer is "".
  if (min_words > 1 && any_single) return {};
  const int64_t min_n = at_least_one(min_words);
  for (const SentenceResult& r : results)
    if (static_cast<int64_t>(r.nwords) >= min_n) return r.sentence;
  return {};
}

}  // namespace tarnel
