// The lattice sentence decoder: cuts typed pinyin into spans, looks each span up
// in the dictionary and keeps the best few partial sentences at every letter
// position (a beam search).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "base/records.h"

namespace tarnel {

// At most min(k, 4) sentences, best first; empty when nothing decodes.
std::vector<SentenceResult> decode_lattice(Engine& e, std::string_view text, int64_t k);

// The words of the best sentence (the first of decode_lattice), in order;
// empty when nothing decodes. Kept in the engine (Engine::decoded) for the
// next smart_sentence of the same letters.
std::vector<std::string> best_sentence_words(Engine& e, std::string_view text);

}  // namespace tarnel
