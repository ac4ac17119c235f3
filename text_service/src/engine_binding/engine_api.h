// The entry points of the engine library that the text service resolves by name.
// Each entry's type is taken from the engine's own header, so a change of a
// signature on either side fails to compile.
#pragma once

#include <string>

#include "base/result.h"
#include "tarnel_ime.h"

namespace tarnel {

struct EngineApi {
  // Required.
  decltype(&tarnel_ime_load) load = nullptr;
  decltype(&tarnel_ime_query) query = nullptr;
  decltype(&tarnel_ime_smart_sentence) smart_sentence = nullptr;
  decltype(&tarnel_ime_learn) learn = nullptr;
  decltype(&tarnel_ime_free_string) free_string = nullptr;
  decltype(&tarnel_ime_free) free = nullptr;
  // The loaded library (an HMODULE on Windows).
  void* module = nullptr;
  // Optional: empty when the library does not export them.
  decltype(&tarnel_ime_user_list) user_list = nullptr;
  decltype(&tarnel_ime_user_add) user_add = nullptr;
  decltype(&tarnel_ime_user_remove) user_remove = nullptr;
  decltype(&tarnel_ime_user_clear) user_clear = nullptr;
  decltype(&tarnel_ime_dict_search) dict_search = nullptr;
  decltype(&tarnel_ime_dict_search_page) dict_search_page = nullptr;
  decltype(&tarnel_ime_dict_count) dict_count = nullptr;
  decltype(&tarnel_ime_main_delete) main_delete = nullptr;
  decltype(&tarnel_ime_main_upsert) main_upsert = nullptr;
  decltype(&tarnel_ime_main_max_weight) main_max_weight = nullptr;
  decltype(&tarnel_ime_add_blacklist) add_blacklist = nullptr;
  decltype(&tarnel_ime_remove_blacklist) remove_blacklist = nullptr;
  decltype(&tarnel_ime_get_blacklist) get_blacklist = nullptr;
  decltype(&tarnel_ime_add_whitelist) add_whitelist = nullptr;
  decltype(&tarnel_ime_remove_whitelist) remove_whitelist = nullptr;
  decltype(&tarnel_ime_get_whitelist) get_whitelist = nullptr;
  decltype(&tarnel_ime_classify_with) classify_with = nullptr;
  decltype(&tarnel_ime_to_trad) to_trad = nullptr;
  decltype(&tarnel_ime_pinyin_for) pinyin_for = nullptr;
  decltype(&tarnel_ime_script) script = nullptr;
  decltype(&tarnel_ime_set_script) set_script = nullptr;
  decltype(&tarnel_ime_cycle_script) cycle_script = nullptr;
  decltype(&tarnel_ime_store_held) store_held = nullptr;
};

// The binding: the table, or why the library could not be bound.
using EngineBinding = Result<EngineApi>;

// Looks an export up by name; NULL when missing.
using SymbolLookup = void* (*)(void* context, const char* name);

// Fills the table from a loaded library: the six required names in order (the
// first missing one fails with "missing symbol: <name>"), then the optional ones.
EngineBinding bind_engine_api(void* module, SymbolLookup lookup, void* context);

}  // namespace tarnel
