// The entry points of the engine library that the text service resolves by name.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

struct TarnelEngine;

namespace tarnel {

struct EngineApi {
  // Required.
  TarnelEngine* (*load)(const char* dict_path, int force_sqlite) = nullptr;
  char* (*query)(TarnelEngine*, const char* pinyin) = nullptr;
  char* (*smart_sentence)(TarnelEngine*, const char* pinyin) = nullptr;
  void (*learn)(TarnelEngine*, const char* key, const char* word) = nullptr;
  void (*free_string)(char*) = nullptr;
  void (*free)(TarnelEngine*) = nullptr;
  // The loaded library (an HMODULE on Windows).
  void* module = nullptr;
  // Optional: empty when the library does not export them.
  char* (*user_list)(TarnelEngine*) = nullptr;
  int (*user_add)(TarnelEngine*, const char* key, const char* word) = nullptr;
  int (*user_remove)(TarnelEngine*, const char* key, const char* word) = nullptr;
  int (*user_clear)(TarnelEngine*) = nullptr;
  char* (*dict_search)(TarnelEngine*, const char* q) = nullptr;
  char* (*dict_search_page)(TarnelEngine*, const char* q, int limit, int offset) = nullptr;
  std::int64_t (*dict_count)(TarnelEngine*, const char* filter) = nullptr;
  int (*main_delete)(TarnelEngine*, const char* key, const char* value) = nullptr;
  int (*main_upsert)(TarnelEngine*, const char* key, const char* value, std::int64_t weight) = nullptr;
  std::int64_t (*main_max_weight)(TarnelEngine*, const char* key) = nullptr;
  int (*add_blacklist)(TarnelEngine*, const char* value, const char* reason) = nullptr;
  int (*remove_blacklist)(TarnelEngine*, const char* value) = nullptr;
  char* (*get_blacklist)(TarnelEngine*) = nullptr;
  int (*add_whitelist)(TarnelEngine*, const char* value, const char* reason) = nullptr;
  int (*remove_whitelist)(TarnelEngine*, const char* value) = nullptr;
  char* (*get_whitelist)(TarnelEngine*) = nullptr;
  int (*classify_with)(TarnelEngine*, const char* text, int mode) = nullptr;
  char* (*to_trad)(TarnelEngine*, const char* text) = nullptr;
  int (*script)(TarnelEngine*) = nullptr;
  void (*set_script)(TarnelEngine*, int mode) = nullptr;
  int (*cycle_script)(TarnelEngine*) = nullptr;
};

// The binding: the table, or why the library could not be bound.
using EngineBinding = Result<EngineApi>;

// Looks an export up by name; NULL when missing.
using SymbolLookup = void* (*)(void* context, const char* name);

// Fills the table from a loaded library: the six required names in order (the
// first missing one fails with "missing symbol: <name>"), then the optional ones.
EngineBinding bind_engine_api(void* module, SymbolLookup lookup, void* context);

}  // namespace tarnel
