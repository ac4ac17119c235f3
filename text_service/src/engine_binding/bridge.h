// What the tarnel_tsf_* exports do, given the binding: each wraps an
// EngineSession on the handle it is given, which forwards to the engine when
// it is bound (one call at a time per handle) and answers the fixed fallback
// when it is not.
#pragma once

#include "engine_binding/engine_api.h"

namespace tarnel {

// load(dict_path, 1); when not bound writes "[tarnel_tsf] load_ime_dll failed: ..." and gives NULL.
TarnelEngine* bridge_load_engine(const EngineBinding& b, const char* dict_path);
char* bridge_query(const EngineBinding& b, TarnelEngine* h, const char* pinyin);
char* bridge_smart_sentence(const EngineBinding& b, TarnelEngine* h, const char* pinyin);
void bridge_learn(const EngineBinding& b, TarnelEngine* h, const char* key, const char* word);
void bridge_free_engine(const EngineBinding& b, TarnelEngine* h);
// Bound: the engine's free_string. Not bound: own_free (the string can only be ours).
void bridge_free_string(const EngineBinding& b, char* s, void (*own_free)(char*));

}  // namespace tarnel
