// The lattice sentence decoder: cuts typed pinyin into spans, looks each span up
// in the dictionary and keeps the best few partial sentences at every letter
// position (a beam search). It reads only the syllable table and the
// dictionary; what an engine keeps between calls stays with the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "db/connection.h"
#include "syllable/syllable.h"

namespace tarnel {

// Lower-cased letters as the syllable table spells them, with the syllable
// breaks (apostrophes) between them, doubled ones as one and those at either
// end left out; nothing when the trimmed text holds no letter or any byte
// that is neither an ASCII letter nor a break. A break is a cut that no
// word's syllable crosses: ti'an reads 提案, never 天.
std::optional<std::string> lattice_letters(std::string_view text);

// At most min(k, 4) sentences, best first; empty when nothing decodes.
std::vector<SentenceResult> decode_lattice(const SyllableTable& syllables, Connection& dict, std::string_view text,
                                           int64_t k);

// The words of the best sentence of letters already read by lattice_letters
// (the first of decode_lattice), in order; empty when nothing decodes.
std::vector<std::string> lattice_best_words(const SyllableTable& syllables, Connection& dict, std::string letters);

}  // namespace tarnel
