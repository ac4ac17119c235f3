// The 41 exports: read the arguments, answer bad input, run one engine
// operation and turn its answer into a C value. Nothing
// unwinds across this boundary: an escaping exception stops the process.
#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/operations.h"
#include "ffi/c_string.h"
#include "json/json_writer.h"
#include "tarnel_ime.h"

using namespace tarnel;

namespace {

// Runs the body of an export; an exception reaching here terminates the process.
template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
  // The return type follows f, so the one wrapper serves exports that return void, int, int64_t or
  // a pointer.
  return f();
}

// The handle is the Engine pointer itself, so it is valid only between tarnel_ime_load and
// tarnel_ime_free.
Engine& engine_of(TarnelEngine* h) { return *reinterpret_cast<Engine*>(h); }

// Reads every text argument; false when the handle is NULL or a text is bad.
template <class... Views>
bool read_args(TarnelEngine* h, std::pair<const char*, Views*>... args) {
  // Every argument is checked even after one fails; a NULL or non-UTF-8 pointer makes the whole
  // read fail, so operations never see such text.
  bool ok = true;
  auto one = [&](const char* p, std::string_view* out) {
    if (auto t = text_arg(p)) *out = *t;
    else ok = false;
  };
  (one(args.first, args.second), ...);
  return ok && h != nullptr;
}

// Pairs the raw pointer with the view that read_args fills, so each export lists its arguments in
// one call.
template <class T>
std::pair<const char*, std::string_view*> arg(const char* p, T& out) {
  return {p, &out};
}

// Runs f on the engine of the handle. The caller serialises calls on one
// handle (see tarnel_ime.h): nothing is locked here. A user database that was
// locked is tried again here (briefly, at most once a second), so its words
// come back and the held ones are stored at the next call once it is free.
template <class F>
auto with_engine(TarnelEngine* h, F&& f) {
  Engine& e = engine_of(h);
  // The retry runs before f, so f already sees any held words that were stored by it.
  retry_busy_user_db(e.db);
  return f(e);
}

// Runs a write on the engine of the handle: what queries kept from before it
// may read otherwise after it.
template <class F>
auto writing(TarnelEngine* h, F&& f) {
  return with_engine(h, [&](Engine& e) {
    // The kept first results are cleared before the write runs, so a query after the write cannot
    // reuse them.
    e.kept_first.clear();
    return f(e);
  });
}

// A write the engine refused because another program holds the user
// database tells the caller so; any other failure is 0.
int refusal(const std::string& error) { return refused_as_busy(error) ? TARNEL_IME_USER_DB_BUSY : 0; }

// When ok is false, the engine is not touched and "[]" is returned; in both cases the string
// belongs to the caller and is freed with tarnel_ime_free_string.
char* json_list_or_empty(TarnelEngine* h, bool ok, auto&& produce) {
  if (!ok) return into_c_string("[]");
  return into_c_string(with_engine(h, [&](Engine& e) { return to_json(produce(e)); }));
}

int list_add(TarnelEngine* h, WordList list, const char* value, const char* reason) {
  std::string_view v, r;
  if (!read_args(h, arg(value, v), arg(reason, r))) return 0;
  return writing(h, [&](Engine& e) {
    auto res = add_list_entry(e.db, list, v, r);
    // The entry count or flag from the list is passed through as an int; on failure, refusal
    // decides between busy and 0.
    return res.ok() ? static_cast<int>(res.value()) : refusal(res.error());
  });
}

int list_remove(TarnelEngine* h, WordList list, const char* value) {
  std::string_view v;
  if (!read_args(h, arg(value, v))) return 0;
  return writing(h, [&](Engine& e) {
    auto res = remove_list_entry(e.db, list, v);
    return res.ok() ? static_cast<int>(res.value()) : refusal(res.error());
  });
}

char* list_get(TarnelEngine* h, WordList list) {
  return json_list_or_empty(h, h != nullptr, [&](Engine& e) { return list_entries(e.db, list); });
}

// Text that is NULL or invalid gives ""; a NULL handle returns the text unchanged; otherwise the
// text is converted by the engine's current script setting.
char* convert_text(TarnelEngine* h, const char* text) {
  auto t = text_arg(text);
  if (!t) return into_c_string("");
  if (!h) return into_c_string(*t);
  return into_c_string(with_engine(h, [&](Engine& e) { return convert_script(e.script, *t); }));
}

}  // namespace

extern "C" {

int tarnel_ime_abi_version(void) { return 1; }

// A NULL or non-UTF-8 path gives a NULL handle; any nonzero force_sqlite counts as true.
TarnelEngine* tarnel_ime_load(const char* dict_path, int force_sqlite) {
  return guarded([&]() -> TarnelEngine* {
    auto path = text_arg(dict_path);
    if (!path) return nullptr;
    return reinterpret_cast<TarnelEngine*>(engine_load(std::string(*path), force_sqlite != 0));
  });
}

void tarnel_ime_free(TarnelEngine* h) {
  // Deleting a NULL handle does nothing, so freeing NULL is harmless.
  guarded([&] { delete reinterpret_cast<Engine*>(h); });
}

// The strings returned by these exports come from into_c_string, so they must be released here and
// not with another allocator.
void tarnel_ime_free_string(char* s) { free_c_string(s); }

char* tarnel_ime_query(TarnelEngine* h, const char* pinyin) {
  return guarded([&]() -> char* {
    std::string_view p;
    // Bad arguments give NULL here, whereas the list exports built on json_list_or_empty give
    // "[]".
    if (!read_args(h, arg(pinyin, p))) return nullptr;
    return into_c_string(with_engine(h, [&](Engine& e) { return to_json(query_candidates(e, p)); }));
  });
}

char* tarnel_ime_query_t9(TarnelEngine* h, const char* digits) {
  return guarded([&] {
    std::string_view d;
    return json_list_or_empty(h, read_args(h, arg(digits, d)), [&](Engine& e) { return query_t9(e, d); });
  });
}

char* tarnel_ime_query_wubi(TarnelEngine* h, const char* code) {
  return guarded([&]() -> char* {
    std::string_view c;
    if (!read_args(h, arg(code, c))) return nullptr;
    return into_c_string(with_engine(h, [&](Engine& e) { return to_json(query_wubi(e, c)); }));
  });
}

char* tarnel_ime_decode(TarnelEngine* h, const char* pinyin, int n) {
  return guarded([&] {
    std::string_view p;
    // A count of n below 1 is raised to 1 inside decode_sentences.
    return json_list_or_empty(h, read_args(h, arg(pinyin, p)), [&](Engine& e) { return decode_sentences(e, p, n); });
  });
}

char* tarnel_ime_sentences(TarnelEngine* h, const char* pinyin, int n, int min_words) {
  return guarded([&] {
    std::string_view p;
    return json_list_or_empty(h, read_args(h, arg(pinyin, p)),
                              [&](Engine& e) { return sentence_texts(e, p, n, min_words); });
  });
}

char* tarnel_ime_smart_sentence(TarnelEngine* h, const char* pinyin) {
  return guarded([&]() -> char* {
    std::string_view p;
    if (!read_args(h, arg(pinyin, p))) return nullptr;
    return into_c_string(with_engine(h, [&](Engine& e) { return smart_sentence(e, p); }));
  });
}

char* tarnel_ime_smart_sentence_min(TarnelEngine* h, const char* pinyin, int min_words) {
  return guarded([&]() -> char* {
    std::string_view p;
    // Unlike tarnel_ime_smart_sentence, bad arguments give "" rather than NULL.
    if (!read_args(h, arg(pinyin, p))) return into_c_string("");
    return into_c_string(with_engine(h, [&](Engine& e) { return smart_sentence_min(e, p, min_words); }));
  });
}

void tarnel_ime_learn(TarnelEngine* h, const char* key, const char* word) {
  guarded([&] {
    std::string_view k, w;
    // An empty key or word is dropped without touching the engine, and nothing is reported back.
    if (!read_args(h, arg(key, k), arg(word, w)) || k.empty() || w.empty()) return;
    writing(h, [&](Engine& e) { learn_word(e.db, k, w); });
  });
}

int tarnel_ime_user_add(TarnelEngine* h, const char* key, const char* word) {
  return guarded([&] {
    std::string_view k, w;
    if (!read_args(h, arg(key, k), arg(word, w))) return 0;
    // 1 stored, 2 held (stored once the database is free), 0 not taken,
    // TARNEL_IME_USER_DB_BUSY refused for the lock.
    return writing(h, [&](Engine& e) {
      const auto added = add_user_word(e.db, k, w);
      // For example, a word held because the database is locked gives 2, while a lock error gives
      // TARNEL_IME_USER_DB_BUSY.
      return !added.ok() ? refusal(added.error()) : added.value() == Stored::Now ? 1 : 2;
    });
  });
}

int tarnel_ime_user_remove(TarnelEngine* h, const char* key, const char* word) {
  return guarded([&] {
    std::string_view k, w;
    if (!read_args(h, arg(key, k), arg(word, w))) return 0;
    // 1 removed, 2 held (made once the database is free), 0 nothing to
    // remove, TARNEL_IME_USER_DB_BUSY refused for the lock.
    return writing(h, [&](Engine& e) {
      auto res = remove_user_word(e.db, k, w);
      return res.ok() ? static_cast<int>(res.value()) : refusal(res.error());
    });
  });
}

int tarnel_ime_store_held(TarnelEngine* h, int wait_ms) {
  return guarded([&] {
    if (!h) return 0;
    // The wait is clamped to the range 0 to kBusyMs, so -5 waits 0 ms; the stored count is capped
    // at INT_MAX so it fits the return type.
    const auto limit = std::chrono::milliseconds(std::clamp(wait_ms, 0, kBusyMs));
    return with_engine(h, [&](Engine& e) {
      return static_cast<int>(std::min<size_t>(store_held_now(e.db, limit), INT_MAX));
    });
  });
}

int tarnel_ime_user_clear(TarnelEngine* h) {
  return guarded([&] {
    if (!h) return 0;
    // Any failure, including a locked database, returns 0 here, since refusal is not consulted.
    return writing(h, [&](Engine& e) { return clear_user_words(e.db).ok() ? 1 : 0; });
  });
}

char* tarnel_ime_user_list(TarnelEngine* h) {
  return guarded([&] { return json_list_or_empty(h, h != nullptr, [&](Engine& e) { return list_user_words(e.db); }); });
}

// The unpaged search is the first page of at most 200 entries.
char* tarnel_ime_dict_search(TarnelEngine* h, const char* q) { return tarnel_ime_dict_search_page(h, q, 200, 0); }

char* tarnel_ime_dict_search_page(TarnelEngine* h, const char* q, int limit, int offset) {
  return guarded([&] {
    std::string_view query;
    // A limit of zero or below falls back to 200, and a negative offset becomes 0.
    const int lim = limit <= 0 ? 200 : limit;
    const int off = offset <= 0 ? 0 : offset;
    return json_list_or_empty(h, read_args(h, arg(q, query)),
                              [&](Engine& e) { return dict_search_page(e.db, query, lim, off); });
  });
}

int64_t tarnel_ime_dict_count(TarnelEngine* h, const char* filter) {
  return guarded([&]() -> int64_t {
    std::string_view f;
    if (!read_args(h, arg(filter, f))) return 0;
    return with_engine(h, [&](Engine& e) {
      auto res = dict_count(e.db, f);
      return res.ok() ? res.value() : int64_t{0};
    });
  });
}

int64_t tarnel_ime_main_max_weight(TarnelEngine* h, const char* key) {
  return guarded([&]() -> int64_t {
    std::string_view k;
    if (!read_args(h, arg(key, k))) return 0;
    return with_engine(h, [&](Engine& e) {
      auto res = main_max_weight(e.db, k);
      return res.ok() ? res.value() : int64_t{0};
    });
  });
}

int tarnel_ime_main_upsert(TarnelEngine* h, const char* key, const char* value, int64_t weight) {
  return guarded([&] {
    std::string_view k, v;
    if (!read_args(h, arg(key, k), arg(value, v))) return 0;
    return writing(h, [&](Engine& e) {
      e.decoded.clear();  // a sentence decoded before the edit may read otherwise now
      auto res = main_upsert(e.db, k, v, weight);
      // The upsert result is returned as it stands, with refusal used only on error.
      return res.ok() ? res.value() : refusal(res.error());
    });
  });
}

int tarnel_ime_main_delete(TarnelEngine* h, const char* key, const char* value) {
  return guarded([&] {
    std::string_view k, v;
    if (!read_args(h, arg(key, k), arg(value, v))) return 0;
    return writing(h, [&](Engine& e) {
      // The decoded sentences are dropped for the same reason as in main_upsert.
      e.decoded.clear();
      auto res = main_delete(e.db, k, v);
      return res.ok() ? static_cast<int>(res.value()) : refusal(res.error());
    });
  });
}

int tarnel_ime_add_blacklist(TarnelEngine* h, const char* value, const char* reason) {
  // The blacklist and whitelist exports share list_add, list_remove and list_get and differ only
  // in the WordList passed.
  return guarded([&] { return list_add(h, WordList::Black, value, reason); });
}

int tarnel_ime_remove_blacklist(TarnelEngine* h, const char* value) {
  return guarded([&] { return list_remove(h, WordList::Black, value); });
}

char* tarnel_ime_get_blacklist(TarnelEngine* h) {
  return guarded([&] { return list_get(h, WordList::Black); });
}

int tarnel_ime_add_whitelist(TarnelEngine* h, const char* value, const char* reason) {
  return guarded([&] { return list_add(h, WordList::White, value, reason); });
}

int tarnel_ime_remove_whitelist(TarnelEngine* h, const char* value) {
  return guarded([&] { return list_remove(h, WordList::White, value); });
}

char* tarnel_ime_get_whitelist(TarnelEngine* h) {
  return guarded([&] { return list_get(h, WordList::White); });
}

// Passing -1 leaves the choice of mode to classify_text.
int tarnel_ime_classify(TarnelEngine* h, const char* text) { return tarnel_ime_classify_with(h, text, -1); }

int tarnel_ime_classify_with(TarnelEngine* h, const char* text, int mode) {
  return guarded([&] {
    std::string_view t;
    if (!read_args(h, arg(text, t))) return 0;
    // Every negative mode collapses to -1 before it reaches classify_text.
    return with_engine(h, [&](Engine& e) { return classify_text(e, t, mode < 0 ? -1 : mode); });
  });
}

char* tarnel_ime_pinyin_for(TarnelEngine* h, const char* word) {
  return guarded([&]() -> char* {
    std::string_view w;
    if (!read_args(h, arg(word, w))) return nullptr;
    auto found = with_engine(h, [&](Engine& e) { return pinyin_for_word(e, w); });
    // NULL is returned when any character of the word has no reading, because pinyin_for_word then
    // gives nothing.
    return found ? into_c_string(*found) : nullptr;
  });
}

char* tarnel_ime_punct(TarnelEngine* h, uint32_t codepoint, int reset_quotes) {
  return guarded([&]() -> char* {
    // Values above 0x10FFFF and the surrogate range D800 to DFFF are refused, so 0xD800 gives NULL
    // without reaching the engine.
    if (!h || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) return nullptr;
    auto mark = with_engine(h, [&](Engine& e) { return map_punct(e, static_cast<char32_t>(codepoint), reset_quotes != 0); });
    return mark ? into_c_string(*mark) : nullptr;
  });
}

void tarnel_ime_punct_reset(TarnelEngine* h) {
  guarded([&] {
    if (h) with_engine(h, [&](Engine& e) { reset_punct(e); });
  });
}

int tarnel_ime_script(TarnelEngine* h) {
  return guarded([&] { return h ? with_engine(h, [](Engine& e) { return script_mode_value(e); }) : 0; });
}

void tarnel_ime_set_script(TarnelEngine* h, int mode) {
  guarded([&] {
    if (h) with_engine(h, [&](Engine& e) { set_script_mode(e, mode); });
  });
}

void tarnel_ime_set_trad(TarnelEngine* h, int on) {
  guarded([&] {
    // A nonzero on selects script mode 1 and zero selects mode 0, through the same setter as
    // tarnel_ime_set_script.
    if (h) with_engine(h, [&](Engine& e) { set_script_mode(e, on != 0 ? 1 : 0); });
  });
}

int tarnel_ime_cycle_script(TarnelEngine* h) {
  return guarded([&] { return h ? with_engine(h, [](Engine& e) { return cycle_script_mode(e); }) : 0; });
}

int tarnel_ime_trad_enabled(TarnelEngine* h) {
  // This returns 1 only when the current script is kScriptTraditional; any other mode reads as 0.
  return guarded([&] { return h ? with_engine(h, [](Engine& e) { return e.script == kScriptTraditional ? 1 : 0; }) : 0; });
}

char* tarnel_ime_to_script(TarnelEngine* h, const char* text) {
  return guarded([&] { return convert_text(h, text); });
}

char* tarnel_ime_to_trad(TarnelEngine* h, const char* text) {
  // This behaves exactly like tarnel_ime_to_script and converts by the engine's current script
  // mode.
  return guarded([&] { return convert_text(h, text); });
}

}  // extern "C"
