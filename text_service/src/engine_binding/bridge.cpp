/*
 * Each bridge function builds a temporary EngineSession on the given binding and handle, so every
 * call takes and releases the handle's lock on its own. Loading goes straight to
 * load_engine_through.
 */
#include "engine_binding/bridge.h"

#include "engine_binding/engine_session.h"

namespace tarnel {

TarnelEngine* bridge_load_engine(const EngineBinding& b, const char* dict_path) {
  return load_engine_through(b, dict_path);
}

char* bridge_query(const EngineBinding& b, TarnelEngine* h, const char* pinyin) {
  return EngineSession(b, h).query_c(pinyin);
}

char* bridge_smart_sentence(const EngineBinding& b, TarnelEngine* h, const char* pinyin) {
  return EngineSession(b, h).smart_sentence_c(pinyin);
}

void bridge_learn(const EngineBinding& b, TarnelEngine* h, const char* key, const char* word) {
  EngineSession(b, h).learn_c(key, word);
}

void bridge_free_engine(const EngineBinding& b, TarnelEngine* h) { EngineSession(b, h).free_engine(); }

// A null string is ignored. Otherwise a bound library frees the string, and without a binding the
// caller's own_free does.
void bridge_free_string(const EngineBinding& b, char* s, void (*own_free)(char*)) {
  if (!s) return;
  if (b.ok())
    b->free_string(s);
  else
    own_free(s);
}

}  // namespace tarnel
