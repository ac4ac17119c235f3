#include "engine/operations.h"

namespace tarnel {

std::vector<SentenceResult> decode_sentences(Engine&, std::string_view, int) { return {}; }
std::vector<std::string> sentence_texts(Engine&, std::string_view, int, int) { return {}; }
std::string smart_sentence(Engine&, std::string_view) { return {}; }
std::string smart_sentence_min(Engine&, std::string_view, int) { return {}; }

}  // namespace tarnel
