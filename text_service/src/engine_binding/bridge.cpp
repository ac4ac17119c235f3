#include "engine_binding/bridge.h"

#include "common/text_format.h"
#include "engine_binding/engine_lock.h"

namespace tarnel {

TarnelEngine* bridge_load_engine(const EngineBinding& b, const char* dict_path) {
  if (!b.ok()) {
    write_stderr_line("[tarnel_tsf] load_ime_dll failed: " + b.error());
    return nullptr;
  }
  return b->load(dict_path, 1);
}

char* bridge_query(const EngineBinding& b, TarnelEngine* h, const char* pinyin) {
  if (!b.ok()) return nullptr;
  EngineCallLock lock(h);
  return b->query(h, pinyin);
}

char* bridge_smart_sentence(const EngineBinding& b, TarnelEngine* h, const char* pinyin) {
  if (!b.ok()) return nullptr;
  EngineCallLock lock(h);
  return b->smart_sentence(h, pinyin);
}

void bridge_learn(const EngineBinding& b, TarnelEngine* h, const char* key, const char* word) {
  if (!b.ok()) return;
  EngineCallLock lock(h);
  b->learn(h, key, word);
}

void bridge_free_engine(const EngineBinding& b, TarnelEngine* h) {
  if (!b.ok() || !h) return;
  {
    EngineCallLock lock(h);
    b->free(h);
  }
  forget_engine_lock(h);
}

void bridge_free_string(const EngineBinding& b, char* s, void (*own_free)(char*)) {
  if (!s) return;
  if (b.ok())
    b->free_string(s);
  else
    own_free(s);
}

}  // namespace tarnel
