#include "keystroke/candidate_fetch.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "syllable/syllable.h"

namespace tarnel::keys {

std::optional<std::vector<Candidate>> parse_candidates(std::string_view text) {
  using nlohmann::json;
  // nlohmann keeps the last of repeated keys silently; count the keys of each
  // candidate object while parsing so that a repeated "word" or "weight" is
  // refused. Other members, and anything nested in them, are ignored.
  std::vector<std::set<std::string>> seen;
  bool repeated = false;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case json::parse_event_t::object_end:
        seen.pop_back();
        break;
      case json::parse_event_t::key: {
        // depth 2: a member of an object inside the top-level array
        const std::string& key = parsed.get_ref<const std::string&>();
        if (depth == 2 && (key == "word" || key == "weight") && !seen.back().insert(key).second) repeated = true;
        break;
      }
      default:
        break;
    }
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (repeated || doc.is_discarded() || !doc.is_array()) return std::nullopt;

  std::vector<Candidate> out;
  out.reserve(doc.size());
  for (const json& item : doc) {
    if (!item.is_object()) return std::nullopt;
    auto word = item.find("word");
    auto weight = item.find("weight");
    if (word == item.end() || weight == item.end() || !word->is_string()) return std::nullopt;
    std::int64_t w = 0;
    if (weight->is_number_unsigned()) {
      const auto u = weight->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      w = static_cast<std::int64_t>(u);
    } else if (weight->is_number_integer()) {
      w = weight->get<std::int64_t>();
    } else {
      return std::nullopt;
    }
    out.push_back(Candidate{word->get<std::string>(), w});
  }
  return out;
}

namespace {

// The engine's lists hold at most this many; the sentence put in front of one
// takes the place of its last, so the window never shows a page more.
constexpr std::size_t kMostCandidates = 50;

const SyllableTable& syllable_table() {
  static const SyllableTable table = build_syllable_table();
  return table;
}

std::size_t char_count(std::string_view word) { return utf8_to_utf32(word).size(); }

// The decoder reads the breaks as cuts: ti'an is 提案, never 天 + 按.
std::string sentence_of(const std::string& letters, TypingEngine& engine) {
  auto sentence = engine.sentence(letters);
  return sentence ? std::move(*sentence) : std::string();
}

// Whether the letters from `from` on are a syllable still being typed: a
// proper beginning of a syllable of the table (tia of tian, zho of zhong).
bool half_typed_syllable(std::string_view letters, std::size_t from) {
  return begins_a_syllable(syllable_table(), letters.substr(from));
}

// The letters of the first `chars` syllables with a break after each, so that
// the engine reads no word across them (jin'ti: 近体, not 今天 of jintian).
std::string broken_at_syllables(std::string_view letters, const std::vector<SyllableSpan>& spans, std::size_t chars) {
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    if (i) out += '\'';
    out += letters.substr(spans[i].begin, spans[i].end - spans[i].begin);
  }
  return out;
}

// Whether the engine's list for the letters holds the word.
bool offers(const std::string& letters, std::string_view word, TypingEngine& engine) {
  for (const Candidate& c : engine_query(letters, engine))
    if (c.word == word) return true;
  return false;
}

// Whether the engine reads the word as exactly its first syllables, rather
// than as a word whose last syllable the letters only begin.
bool reads_as_first_syllables(std::string_view letters, const std::vector<SyllableSpan>& spans, std::string_view word,
                              TypingEngine& engine) {
  return offers(broken_at_syllables(letters, spans, char_count(word)), word, engine);
}

// Where a word chosen among the first syllables ends when the letters before
// the first break read otherwise too (men gai beside meng ai, yi qi an beside
// yi qian): where the word's own pinyin ends, when some reading cuts there
// (们 is men of mengai, 反 fan of fangan, also where a fuzzy final lets fang
// offer it; 提案 is ti an of tianhen, one syllable of the leftmost-longest).
// A word whose pinyin the engine reads otherwise (a character of a rarer
// sound) ends at `end` unless only another reading's letters offer it. The
// engine is asked only when there is another reading.
std::size_t reading_end(std::string_view letters, const std::vector<SyllableSpan>& spans, std::string_view word,
                        std::size_t end, TypingEngine& engine) {
  const std::size_t run = std::min(letters.find('\''), spans.back().end);
  // A word that covers all the letters (the sentence, a word for them all)
  // covers them whichever way they read.
  if (end > run || end == letters.size()) return end;
  const std::vector<char> cut = reading_cut_points(syllable_table(), letters.substr(0, run));
  // The n/g readings' cuts, where the lists tell a word's reading; a vowel's
  // (yi|qi|an) only through the word's pinyin, since a vowel cut is rarely meant.
  std::vector<std::size_t> others;
  bool vowel_cut = false;
  for (std::size_t p = 1; p <= run; ++p) {
    vowel_cut = vowel_cut || cut[p] == kVowelCut;
    if (cut[p] == kClosingCut && p != end &&
        std::none_of(spans.begin(), spans.end(), [&](const SyllableSpan& s) { return s.end == p; }))
      others.push_back(p);
  }
  if (others.empty() && !vowel_cut) return end;
  if (const auto own = engine.reading(std::string(word)))
    if (own->size() <= run && cut[own->size()] != kNoCut && letters.starts_with(*own)) return own->size();
  if (others.empty() || offers(std::string(letters.substr(0, end)), word, engine)) return end;
  for (std::size_t p : others)
    if (offers(std::string(letters.substr(0, p)), word, engine)) return p;
  return end;
}

std::size_t covered_length(std::string_view letters, const std::vector<SyllableSpan>& spans, std::string_view word,
                           TypingEngine* engine) {
  const std::size_t chars = char_count(word);
  if (spans.empty() || chars == 0 || chars > spans.size()) return letters.size();
  // One character short of the syllables, where the last two make a syllable
  // still being typed (jin ti a: jin tia…): a word that completes it covers
  // all the letters. The engine tells it from a word of the first syllables.
  if (chars + 1 == spans.size() && spans.back().end == letters.size() &&
      half_typed_syllable(letters, spans[chars - 1].begin) &&
      !(engine && reads_as_first_syllables(letters, spans, word, *engine)))
    return letters.size();
  const std::size_t end = spans[chars - 1].end;
  return engine ? reading_end(letters, spans, word, end, *engine) : end;
}

// The decoder's sentence goes first when no candidate covers all the letters.
// It reads the full syllables only, as the engine's own query does (so the
// engine's kept sentence serves): a syllable still being typed stays
// composing, since the decoder would read its letters as initials of words of
// their own.
void put_sentence_first(const std::string& letters, TypingEngine& engine, std::vector<Candidate>& list) {
  const std::vector<SyllableSpan> spans = leading_syllables(letters);
  if (spans.size() < 2) return;
  for (const Candidate& c : list)
    if (covered_length(letters, spans, c.word, nullptr) == letters.size()) return;
  auto sentence = sentence_of(letters.substr(0, spans.back().end), engine);
  if (sentence.empty()) return;
  std::erase_if(list, [&](const Candidate& c) { return c.word == sentence; });
  list.insert(list.begin(), Candidate{std::move(sentence), 0});
  if (list.size() > kMostCandidates) list.resize(kMostCandidates);
}

}  // namespace

// The engine's own split: the query decodes the sentence of these letters.
std::vector<SyllableSpan> leading_syllables(std::string_view letters) {
  return tarnel::leading_syllables(syllable_table(), letters);
}

std::size_t characters_typed(std::string_view letters) {
  return tarnel::characters_typed(syllable_spans(syllable_table(), letters).size(), letters);
}

std::size_t covered_length(std::string_view letters, std::string_view word, TypingEngine* engine) {
  return covered_length(letters, leading_syllables(letters), word, engine);
}

std::vector<Candidate> engine_query(const std::string& letters, TypingEngine& engine) {
  if (!engine.ready()) return {};
  auto reply = engine.query(letters);
  if (!reply) return {};
  auto parsed = parse_candidates(sanitize_utf8(*reply));
  return parsed ? std::move(*parsed) : std::vector<Candidate>{};
}

FetchResult fetch_candidates(const std::string& letters, TypingEngine& engine) {
  const bool breaks = letters.find('\'') != std::string::npos;
  FetchResult result{engine_query(letters, engine), false};
  if (!engine.ready() || letters.empty()) return result;
  if (!breaks && engine.classify(letters) == kClassifyRawLetters) {
    result.candidates = {Candidate{letters, 0}};
    result.raw_input = true;
    return result;
  }
  put_sentence_first(letters, engine, result.candidates);
  return result;
}

}  // namespace tarnel::keys
