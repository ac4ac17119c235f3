// Turning typed letters into candidates through the typing engine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keystroke/typing_engine.h"
#include "syllable/syllable.h"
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
// not pinyin become the only candidate, flagged as raw input. When no candidate
// of pinyin letters covers all of them (a syllable still being typed
// included), the decoder's sentence for the letters comes first.
FetchResult fetch_candidates(const std::string& letters, TypingEngine& engine);

// The syllables that begin the letters, up to the first letters that start
// none (as the engine reads them): womeny gives wo men, woxihuanzho wo xi
// huan; breaks between them are skipped.
std::vector<SyllableSpan> leading_syllables(std::string_view letters);

// How many characters a word keyed by exactly these letters has when the
// engine's query offers it: one per syllable, one per letter of an
// abbreviation (bd: 北大).
std::size_t characters_typed(std::string_view letters);

// How many bytes of the letters a word covers, one syllable per character
// (the leading syllables): all of them when the word has more characters than
// the letters have syllables (or the letters have none, as initials), or
// completes a last syllable still being typed (今天 for jintia); else up to the
// end of its last syllable. With an engine, a word one character short of the
// syllables is asked about (近体 reads jin'ti, 今天 does not); without, it
// counts as completing.
std::size_t covered_length(std::string_view letters, std::string_view word, TypingEngine* engine = nullptr);

}  // namespace tarnel::keys
