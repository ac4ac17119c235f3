// The engine operations behind the C interface, one at a time per engine; lists come back best first, failures as empty
// lists, absent values or failed results. The store's own operations (user
// words, dictionary search and editing, black and white lists) take the
// engine's Db and are declared beside their code in db/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "db/dict_edit.h"
#include "db/dict_search.h"
#include "db/lookups.h"
#include "db/user_words.h"
#include "db/word_lists.h"
#include "engine/engine.h"

namespace tarnel {

// Candidate query over dictionary, user words and lists.
std::vector<Candidate> query_candidates(Engine& e, std::string_view pinyin);
std::vector<Candidate> query_t9(Engine& e, std::string_view digits);
std::vector<Candidate> query_wubi(Engine& e, std::string_view code);

// Sentence decoding.
std::vector<SentenceResult> decode_sentences(Engine& e, std::string_view pinyin, int n);
std::vector<std::string> sentence_texts(Engine& e, std::string_view pinyin, int n, int min_words);
std::string smart_sentence(Engine& e, std::string_view pinyin);
std::string smart_sentence_min(Engine& e, std::string_view pinyin, int min_words);

// Classification, reverse lookup, punctuation, script conversion.
int classify_text(Engine& e, std::string_view text, int mode);
std::optional<std::string> pinyin_for_word(Engine& e, std::string_view word);
std::optional<std::string> map_punct(Engine& e, char32_t codepoint, bool reset_quotes);
void reset_punct(Engine& e);
std::string convert_script(uint8_t script, std::string_view text);

}  // namespace tarnel
