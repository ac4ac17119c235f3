// Turning typed letters into candidates through the typing engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keystroke/typing_engine.h"
#include "state/input_state.h"

namespace tarnel::keys {

// Classification result for ASCII letters that are neither pinyin nor initials.
inline constexpr int kClassifyRawLetters = 2;

struct FetchResult {
  std::vector<Candidate> candidates;
  bool raw_input = false;
};

// Reads the engine's reply: a JSON array of {"word": string, "weight": int64}
// objects, members in any order, extra members ignored. A missing or repeated
// member, a weight that is not a 64-bit integer or trailing text makes the whole
// reply unreadable (none).
std::optional<std::vector<Candidate>> parse_candidates(std::string_view json);

// The candidate list for the letters; empty on any failure on the way. The
// reply is cleaned (invalid UTF-8 replaced) before it is read.
std::vector<Candidate> engine_query(const std::string& letters, TypingEngine& engine);

// The query, then (for non-empty letters) the classification: letters that are
// not pinyin become the only candidate, flagged as raw input.
FetchResult fetch_candidates(const std::string& letters, TypingEngine& engine);

}  // namespace tarnel::keys
