// The engine's sentence reads over the lattice decoder: the decoded sentences an
// engine keeps for the sentence call that follows a query on the same letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace tarnel {

// The words of the best sentence, in order; empty when nothing decodes. Kept
// in the engine (Engine::decoded) for the next smart_sentence of the same
// letters.
std::vector<std::string> best_sentence_words(Engine& e, std::string_view text);

}  // namespace tarnel
