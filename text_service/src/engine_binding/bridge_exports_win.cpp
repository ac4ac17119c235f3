// The tarnel_tsf_* exports. Strings made here come from the process heap, like
// the engine's, so either library's free function can release them.
#include <windows.h>

#include <cstring>

#include "common/utf8.h"
#include "engine_binding/bridge.h"
#include "engine_binding/bridge_exports.h"
#include "engine_binding/engine_binding_win.h"

using namespace tarnel;

namespace {

// Pairs with the HeapAlloc in tarnel_tsf_echo; it releases strings into the process heap when no
// engine library is bound.
void heap_free(char* s) { HeapFree(GetProcessHeap(), 0, s); }

}  // namespace

extern "C" {

const char* tarnel_tsf_version() noexcept {
  return "tarnelagent_ime 0.2.0 (T3 + ffi bridge to tarnel_ime.dll)";
}

// Copies the sanitize_utf8 result, terminating NUL included, into a process-heap buffer. A null
// input or a failed allocation gives NULL.
char* tarnel_tsf_echo(const char* s) noexcept {
  if (!s) return nullptr;
  const std::string text = sanitize_utf8(s);
  auto* out = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Every export fetches the binding through load_ime_dll. The first export called therefore binds
// the library, and a failed binding stays the answer for all later calls.
TarnelEngine* tarnel_tsf_load_engine(const char* dict_path) noexcept {
  return bridge_load_engine(load_ime_dll(), dict_path);
}

char* tarnel_tsf_query(TarnelEngine* engine, const char* pinyin) noexcept {
  return bridge_query(load_ime_dll(), engine, pinyin);
}

char* tarnel_tsf_smart_sentence(TarnelEngine* engine, const char* pinyin) noexcept {
  return bridge_smart_sentence(load_ime_dll(), engine, pinyin);
}

void tarnel_tsf_learn(TarnelEngine* engine, const char* key, const char* word) noexcept {
  bridge_learn(load_ime_dll(), engine, key, word);
}

// Checking for null first means nothing is bound merely to free nothing.
void tarnel_tsf_free_string(char* s) noexcept {
  if (!s) return;
  bridge_free_string(load_ime_dll(), s, heap_free);
}

void tarnel_tsf_free_engine(TarnelEngine* engine) noexcept {
  bridge_free_engine(load_ime_dll(), engine);
}

}  // extern "C"
