/* C interface of the conversion engine library (tarnel_ime).
 * Handle first; texts are NUL-terminated UTF-8; every returned string belongs to
 * the caller and is released with tarnel_ime_free_string.
 *
 * One call at a time per handle, and the caller owns that rule: the engine
 * takes no lock per handle, so a caller that shares a handle between threads
 * serialises its calls on it (the text service holds one mutex per handle).
 * Different handles may be used from different threads at once; the engine
 * serialises its own process-wide writes. Each handle stores its learned words
 * on a worker thread of its own (started by the first word learned, stopped by
 * tarnel_ime_free), so tarnel_ime_learn never waits on the disk; what it still
 * holds is stored once more as the process ends (on Windows, when the host
 * asks: see tarnel_ime_store_held). */
#ifndef TARNEL_IME_H
#define TARNEL_IME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  if defined(TARNEL_IME_BUILDING)
#    define TARNEL_IME_API __declspec(dllexport)
#  else
#    define TARNEL_IME_API __declspec(dllimport)
#  endif
#else
#  define TARNEL_IME_API __attribute__((visibility("default")))
#endif

typedef struct TarnelEngine TarnelEngine;

TARNEL_IME_API int tarnel_ime_abi_version(void);
TARNEL_IME_API TarnelEngine* tarnel_ime_load(const char* dict_path, int force_sqlite);
TARNEL_IME_API void tarnel_ime_free(TarnelEngine* h);
TARNEL_IME_API void tarnel_ime_free_string(char* s);

TARNEL_IME_API char* tarnel_ime_query(TarnelEngine* h, const char* pinyin);
TARNEL_IME_API char* tarnel_ime_query_t9(TarnelEngine* h, const char* digits);
TARNEL_IME_API char* tarnel_ime_query_wubi(TarnelEngine* h, const char* code);
TARNEL_IME_API char* tarnel_ime_decode(TarnelEngine* h, const char* pinyin, int n);
TARNEL_IME_API char* tarnel_ime_sentences(TarnelEngine* h, const char* pinyin, int n, int min_words);
TARNEL_IME_API char* tarnel_ime_smart_sentence(TarnelEngine* h, const char* pinyin);
TARNEL_IME_API char* tarnel_ime_smart_sentence_min(TarnelEngine* h, const char* pinyin, int min_words);

TARNEL_IME_API void tarnel_ime_learn(TarnelEngine* h, const char* key, const char* word);
/* 1: stored; 2: held, because another program holds the user database locked
 * (offered and listed now, stored once the file is free); 0: not taken (no user
 * database, bad arguments, a failed write); TARNEL_IME_USER_DB_BUSY: refused,
 * not stored, because another program holds the user database locked and the
 * words held meanwhile have reached their bound (10,000): try again once it is
 * free. The word manager's edits (tarnel_ime_main_upsert,
 * tarnel_ime_main_delete, and adding to or removing from the black and white
 * lists) wait no longer than a key for that lock and are never held: each is
 * made whole, or refused with TARNEL_IME_USER_DB_BUSY and nothing changed
 * (also when another program holds the dictionary being edited). Negative, so a
 * caller that takes only a positive result as success is not misled. */
#define TARNEL_IME_USER_DB_BUSY (-1)
TARNEL_IME_API int tarnel_ime_user_add(TarnelEngine* h, const char* key, const char* word);
/* 1: removed; 2: held, because another program holds the user database locked
 * (neither offered nor listed now, removed once the file is free); 0: nothing
 * to remove, or not taken; TARNEL_IME_USER_DB_BUSY as for tarnel_ime_user_add. */
TARNEL_IME_API int tarnel_ime_user_remove(TarnelEngine* h, const char* key, const char* word);
TARNEL_IME_API int tarnel_ime_user_clear(TarnelEngine* h);
TARNEL_IME_API char* tarnel_ime_user_list(TarnelEngine* h);
/* Stores the changes held for another program's lock now, waiting at most
 * wait_ms (0 to 5000) for that program to let go; answers how many are still
 * held (0: none). For a host's moments of leaving, such as a text service's
 * deactivation, which may come right after such a lock ends. */
TARNEL_IME_API int tarnel_ime_store_held(TarnelEngine* h, int wait_ms);

TARNEL_IME_API char* tarnel_ime_dict_search(TarnelEngine* h, const char* q);
TARNEL_IME_API char* tarnel_ime_dict_search_page(TarnelEngine* h, const char* q, int limit, int offset);
TARNEL_IME_API int64_t tarnel_ime_dict_count(TarnelEngine* h, const char* filter);
TARNEL_IME_API int64_t tarnel_ime_main_max_weight(TarnelEngine* h, const char* key);
TARNEL_IME_API int tarnel_ime_main_upsert(TarnelEngine* h, const char* key, const char* value, int64_t weight);
TARNEL_IME_API int tarnel_ime_main_delete(TarnelEngine* h, const char* key, const char* value);

TARNEL_IME_API int tarnel_ime_add_blacklist(TarnelEngine* h, const char* value, const char* reason);
TARNEL_IME_API int tarnel_ime_remove_blacklist(TarnelEngine* h, const char* value);
TARNEL_IME_API char* tarnel_ime_get_blacklist(TarnelEngine* h);
TARNEL_IME_API int tarnel_ime_add_whitelist(TarnelEngine* h, const char* value, const char* reason);
TARNEL_IME_API int tarnel_ime_remove_whitelist(TarnelEngine* h, const char* value);
TARNEL_IME_API char* tarnel_ime_get_whitelist(TarnelEngine* h);

TARNEL_IME_API int tarnel_ime_classify(TarnelEngine* h, const char* text);
TARNEL_IME_API int tarnel_ime_classify_with(TarnelEngine* h, const char* text, int mode);
TARNEL_IME_API char* tarnel_ime_pinyin_for(TarnelEngine* h, const char* word);
TARNEL_IME_API char* tarnel_ime_punct(TarnelEngine* h, uint32_t codepoint, int reset_quotes);
TARNEL_IME_API void tarnel_ime_punct_reset(TarnelEngine* h);

TARNEL_IME_API int tarnel_ime_script(TarnelEngine* h);
TARNEL_IME_API void tarnel_ime_set_script(TarnelEngine* h, int mode);
TARNEL_IME_API void tarnel_ime_set_trad(TarnelEngine* h, int on);
TARNEL_IME_API int tarnel_ime_cycle_script(TarnelEngine* h);
TARNEL_IME_API int tarnel_ime_trad_enabled(TarnelEngine* h);
TARNEL_IME_API char* tarnel_ime_to_script(TarnelEngine* h, const char* text);
TARNEL_IME_API char* tarnel_ime_to_trad(TarnelEngine* h, const char* text);

#ifdef __cplusplus
}
#endif

#endif
