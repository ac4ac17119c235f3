#include "keystroke/candidate_fetch.h"

#include <cstdint>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "common/utf8.h"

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

std::vector<Candidate> engine_query(const std::string& letters, TypingEngine& engine) {
  if (!engine.ready()) return {};
  auto reply = engine.query(letters);
  if (!reply) return {};
  auto parsed = parse_candidates(sanitize_utf8(*reply));
  return parsed ? std::move(*parsed) : std::vector<Candidate>{};
}

FetchResult fetch_candidates(const std::string& letters, TypingEngine& engine) {
  FetchResult result{engine_query(letters, engine), false};
  if (!engine.ready() || letters.empty()) return result;
  if (engine.classify(letters) == kClassifyRawLetters) {
    result.candidates = {Candidate{letters, 0}};
    result.raw_input = true;
  }
  return result;
}

}  // namespace tarnel::keys
