/*
 * Wraps one engine handle and the binding so that every entry runs with the handle's mutex held.
 * Input texts are rejected if they contain a NUL, and returned strings are copied and then handed
 * back to the engine's free_string. Optional entries are tested before use. When the session is
 * not ready or an entry is missing, each wrapper gives a fixed fallback: no value, 0, the input
 * text or "[]". The _c variants serve the C exports: they pass raw pointers through and, for a
 * NULL handle, call the engine without any lock.
 */
#include "engine_binding/engine_session.h"

#include <algorithm>

#include "common/text_format.h"
#include "common/utf8.h"
#include "engine_binding/engine_lock.h"

namespace tarnel {
namespace {

// A text the engine can be given: no NUL inside (it would cut the text short).
bool passable(std::string_view text) { return !find_nul(text); }

}  // namespace

// lock_ stays null for a null handle. The _c wrappers therefore test handle_ before reaching
// call(), which dereferences lock_.
EngineSession::EngineSession(const EngineBinding& binding, TarnelEngine* handle)
    : binding_(&binding), handle_(handle), lock_(handle ? engine_lock_for(handle) : nullptr) {}

// Calls the entry with the handle's lock held. The caller has checked that
// the session is ready and the entry present.
template <class Entry, class... Args>
auto EngineSession::call(Entry EngineApi::*entry, Args... args) const {
  std::lock_guard<std::timed_mutex> hold(*lock_);
  return ((*binding_).value().*entry)(handle_, args...);
}

// Copies the reply, through sanitize_utf8 when clean is set, before freeing it. The result
// therefore never points into engine memory. A null reply gives no value.
std::optional<std::string> EngineSession::take_text(char* reply, bool clean) const {
  if (!reply) return std::nullopt;
  std::string text = clean ? sanitize_utf8(reply) : std::string(reply);
  (*binding_)->free_string(reply);
  return text;
}

std::optional<std::string> EngineSession::query(std::string_view letters) const {
  if (!ready() || !passable(letters)) return std::nullopt;
  const std::string text(letters);
  return take_text(call(&EngineApi::query, text.c_str()), false);
}

std::optional<std::string> EngineSession::smart_sentence(std::string_view letters) const {
  if (!ready() || !passable(letters)) return std::nullopt;
  const std::string text(letters);
  return take_text(call(&EngineApi::smart_sentence, text.c_str()), true);
}

std::optional<std::string> EngineSession::pinyin_for(std::string_view word) const {
  if (!ready() || !(*binding_)->pinyin_for || !passable(word)) return std::nullopt;
  const std::string w(word);
  return take_text(call(&EngineApi::pinyin_for, w.c_str()), true);
}

std::optional<int> EngineSession::classify_with(std::string_view text, int mode) const {
  if (!ready() || !(*binding_)->classify_with || !passable(text)) return std::nullopt;
  const std::string t(text);
  return call(&EngineApi::classify_with, t.c_str(), mode);
}

void EngineSession::learn(std::string_view key, std::string_view word) const {
  if (!ready() || !passable(key) || !passable(word)) return;
  const std::string k(key), w(word);
  call(&EngineApi::learn, k.c_str(), w.c_str());
}

std::string EngineSession::to_trad(std::string_view text) const {
  if (!ready() || !(*binding_)->to_trad || !passable(text)) return std::string(text);
  const std::string t(text);
  auto converted = take_text(call(&EngineApi::to_trad, t.c_str()), true);
  // If conversion gives no text, the input comes back unchanged, so callers can always use the
  // result as text.
  return converted ? std::move(*converted) : t;
}

int EngineSession::script() const {
  if (!ready() || !(*binding_)->script) return 0;
  return call(&EngineApi::script);
}

void EngineSession::set_script(int mode) const {
  if (!ready() || !(*binding_)->set_script) return;
  call(&EngineApi::set_script, mode);
}

std::optional<std::string> EngineSession::user_list() const {
  if (!ready() || !(*binding_)->user_list) return std::nullopt;
  auto listed = take_text(call(&EngineApi::user_list), true);
  // A null reply from the entry counts as an empty list. No value means only that the session is
  // not ready or the entry is missing.
  return listed ? std::move(*listed) : std::string("[]");
}

// Unlike the other wrappers, this one waits at most wait_ms for the lock and gives -1 if another
// thread holds it that long. The time spent waiting is subtracted from the budget passed to the
// engine: wait_ms 100 with 30 ms waited leaves the engine 70, and the max with 0 covers a lock won
// late.
int EngineSession::store_held(int wait_ms) const {
  if (!ready() || !(*binding_)->store_held) return 0;
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::timed_mutex> hold(*lock_, std::defer_lock);
  if (!hold.try_lock_for(std::chrono::milliseconds(wait_ms))) return -1;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const int left_ms = std::max(0, wait_ms - static_cast<int>(waited.count()));
  return (*binding_)->store_held(handle_, left_ms);
}

int EngineSession::remove_blacklist(std::string_view value) const {
  if (!ready() || !(*binding_)->remove_blacklist || !passable(value)) return 0;
  const std::string v(value);
  return call(&EngineApi::remove_blacklist, v.c_str());
}

// Main-dictionary editing needs both entries, delete and upsert.
bool EngineSession::supports_main_edit() const {
  return ready() && (*binding_)->main_delete && (*binding_)->main_upsert;
}

char* EngineSession::query_c(const char* pinyin) const {
  if (!binding_->ok()) return nullptr;
  if (!handle_) return (*binding_)->query(nullptr, pinyin);  // the engine answers a NULL handle without state
  return call(&EngineApi::query, pinyin);
}

char* EngineSession::smart_sentence_c(const char* pinyin) const {
  if (!binding_->ok()) return nullptr;
  if (!handle_) return (*binding_)->smart_sentence(nullptr, pinyin);
  return call(&EngineApi::smart_sentence, pinyin);
}

void EngineSession::learn_c(const char* key, const char* word) const {
  if (!binding_->ok()) return;
  if (!handle_) return (*binding_)->learn(nullptr, key, word);
  call(&EngineApi::learn, key, word);
}

// The handle's table entry is dropped only after free has returned and call() has released the
// lock.
void EngineSession::free_engine() const {
  if (!ready()) return;
  call(&EngineApi::free);
  forget_engine_lock(handle_);
}

// A failed binding is logged again at every call, not only the first, and gives NULL.
TarnelEngine* load_engine_through(const EngineBinding& binding, const char* dict_path) {
  if (!binding.ok()) {
    write_stderr_line("[tarnel_tsf] load_ime_dll failed: " + binding.error());
    return nullptr;
  }
  return binding->load(dict_path, 1);
}

}  // namespace tarnel
