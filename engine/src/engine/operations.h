// The engine operations behind the C interface. Each is called with the
// engine's call lock held; lists come back best first, failures as empty
// lists, absent values or failed results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/records.h"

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

// User words and learning.
void learn_word(Engine& e, std::string_view key, std::string_view word);
Status add_user_word(Engine& e, std::string_view key, std::string_view word);
Result<int64_t> remove_user_word(Engine& e, std::string_view key, std::string_view word);
Status clear_user_words(Engine& e);
std::vector<UserWord> list_user_words(Engine& e);

// Dictionary search, count and editing.
std::vector<DictEntry> dict_search_page(Engine& e, std::string_view q, int limit, int offset);
Result<int64_t> dict_count(Engine& e, std::string_view filter);
Result<int64_t> main_max_weight(Engine& e, std::string_view key);
Result<int> main_upsert(Engine& e, std::string_view key, std::string_view value, int64_t weight);
Result<int64_t> main_delete(Engine& e, std::string_view key, std::string_view value);

// Black and white lists.
Result<int64_t> add_list_entry(Engine& e, WordList list, std::string_view value, std::string_view reason);
Result<int64_t> remove_list_entry(Engine& e, WordList list, std::string_view value);
std::vector<ListEntry> list_entries(Engine& e, WordList list);

// Classification, reverse lookup, punctuation, script conversion.
int classify_text(Engine& e, std::string_view text, int mode);
std::optional<std::string> pinyin_for_word(Engine& e, std::string_view word);
std::optional<std::string> map_punct(Engine& e, char32_t codepoint, bool reset_quotes);
void reset_punct(Engine& e);
std::string convert_script(uint8_t script, std::string_view text);

}  // namespace tarnel
