#include "keystroke/candidate_fetch.h"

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

const SyllableTable& syllable_table() {
  static const SyllableTable table = build_syllable_table();
  return table;
}

std::size_t char_count(std::string_view word) { return utf8_to_utf32(word).size(); }

// The decoder reads no breaks: each run between them is decoded on its own.
std::string sentence_of(const std::string& letters, TypingEngine& engine) {
  std::string sentence;
  for (const LetterRun& run : runs_between_breaks(letters)) {
    if (run.text.empty()) continue;
    auto part = engine.sentence(std::string(run.text));
    if (!part || part->empty()) return {};
    sentence += *part;
  }
  return sentence;
}

std::size_t covered_length(std::string_view letters, const std::vector<SyllableSpan>& spans, std::string_view word) {
  const std::size_t chars = char_count(word);
  if (spans.empty() || chars == 0 || chars > spans.size()) return letters.size();
  return spans[chars - 1].end;
}

// The decoder's sentence goes first when no candidate covers all the letters.
// A syllable still being typed is left out of it and stays composing: the
// decoder would read its letters as initials of words of their own.
void put_sentence_first(const std::string& letters, TypingEngine& engine, std::vector<Candidate>& list) {
  const std::vector<SyllableSpan> spans = syllable_spans(letters);
  if (spans.size() < 2) return;
  for (const Candidate& c : list)
    if (covered_length(letters, spans, c.word) == letters.size()) return;
  auto sentence = sentence_of(letters.substr(0, spans.back().end), engine);
  if (sentence.empty()) return;
  std::erase_if(list, [&](const Candidate& c) { return c.word == sentence; });
  list.insert(list.begin(), Candidate{std::move(sentence), 0});
}

}  // namespace

std::vector<SyllableSpan> syllable_spans(std::string_view letters) {
  return tarnel::syllable_spans(syllable_table(), letters);
}

std::size_t covered_length(std::string_view letters, std::string_view word) {
  return covered_length(letters, syllable_spans(letters), word);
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
