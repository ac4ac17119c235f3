/*
 * Fills an EngineApi table from a loaded library through a lookup the caller supplies, so the
 * binding does not depend on how exports are found. The required entries are resolved first, and
 * the first missing one ends the binding with its name. The optional entries follow one by one. A
 * missing optional entry keeps its null default and does not fail the binding.
 */
#include "engine_binding/engine_api.h"

#include <cstring>

namespace tarnel {
namespace {

// Copies the looked-up object pointer into the typed function-pointer slot with memcpy; the
// static_assert checks that both have the same size. A missing name leaves the slot untouched and
// returns false.
template <class Fn>
bool resolve(Fn& slot, const char* name, SymbolLookup lookup, void* context) {
  void* p = lookup(context, name);
  if (!p) return false;
  static_assert(sizeof(Fn) == sizeof(void*));
  std::memcpy(&slot, &p, sizeof p);
  return true;
}

}  // namespace

EngineBinding bind_engine_api(void* module, SymbolLookup lookup, void* context) {
  EngineApi api;
  api.module = module;
// The name literal is joined to the message at compile time, so a missing query entry gives
// "missing symbol: tarnel_ime_query". The order of the lines below decides which missing name is
// reported.
#define TARNEL_REQUIRED(field, name) \
  if (!resolve(api.field, name, lookup, context)) return EngineBinding::failure("missing symbol: " name);
  TARNEL_REQUIRED(load, "tarnel_ime_load")
  TARNEL_REQUIRED(query, "tarnel_ime_query")
  TARNEL_REQUIRED(smart_sentence, "tarnel_ime_smart_sentence")
  TARNEL_REQUIRED(learn, "tarnel_ime_learn")
  TARNEL_REQUIRED(free_string, "tarnel_ime_free_string")
  TARNEL_REQUIRED(free, "tarnel_ime_free")
#undef TARNEL_REQUIRED
  resolve(api.user_list, "tarnel_ime_user_list", lookup, context);
  resolve(api.user_add, "tarnel_ime_user_add", lookup, context);
  resolve(api.user_remove, "tarnel_ime_user_remove", lookup, context);
  resolve(api.user_clear, "tarnel_ime_user_clear", lookup, context);
  resolve(api.dict_search, "tarnel_ime_dict_search", lookup, context);
  resolve(api.dict_search_page, "tarnel_ime_dict_search_page", lookup, context);
  resolve(api.dict_count, "tarnel_ime_dict_count", lookup, context);
  resolve(api.main_delete, "tarnel_ime_main_delete", lookup, context);
  resolve(api.main_upsert, "tarnel_ime_main_upsert", lookup, context);
  resolve(api.main_max_weight, "tarnel_ime_main_max_weight", lookup, context);
  resolve(api.add_blacklist, "tarnel_ime_add_blacklist", lookup, context);
  resolve(api.remove_blacklist, "tarnel_ime_remove_blacklist", lookup, context);
  resolve(api.get_blacklist, "tarnel_ime_get_blacklist", lookup, context);
  resolve(api.add_whitelist, "tarnel_ime_add_whitelist", lookup, context);
  resolve(api.remove_whitelist, "tarnel_ime_remove_whitelist", lookup, context);
  resolve(api.get_whitelist, "tarnel_ime_get_whitelist", lookup, context);
  resolve(api.classify_with, "tarnel_ime_classify_with", lookup, context);
  resolve(api.to_trad, "tarnel_ime_to_trad", lookup, context);
  resolve(api.pinyin_for, "tarnel_ime_pinyin_for", lookup, context);
  resolve(api.script, "tarnel_ime_script", lookup, context);
  resolve(api.set_script, "tarnel_ime_set_script", lookup, context);
  resolve(api.cycle_script, "tarnel_ime_cycle_script", lookup, context);
  resolve(api.store_held, "tarnel_ime_store_held", lookup, context);
  // Reached only when all six required entries resolved. The optional results are ignored, so
  // users of the table must test each optional pointer before calling it, as EngineSession does.
  return EngineBinding::success(api);
}

}  // namespace tarnel
