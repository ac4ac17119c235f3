// One engine handle of this library with the binding it was opened through.
// Every call the library makes on an engine passes here, under one rule:
// text arguments are checked once (a text holding a NUL is not passed on, the
// call answers its fallback), the handle's one lock is held for the call (the
// engine takes none: callers own the rule of one call at a time per handle,
// see tarnel_ime.h), and replies come back as text already released through
// the engine. The tarnel_tsf_* exports, the typing engine and the
// management engine are all sessions.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine_binding/engine_api.h"

namespace tarnel {

class EngineSession {
 public:
  // The binding must outlive the session (the process's binding lives for good).
  EngineSession(const EngineBinding& binding, TarnelEngine* handle);

  TarnelEngine* handle() const { return handle_; }
  // Bound and holding a handle.
  bool ready() const { return binding_->ok() && handle_ != nullptr; }

  // The candidate query's JSON reply as the engine wrote it (its reader cleans
  // it); none when not ready or the reply is NULL.
  std::optional<std::string> query(std::string_view letters) const;
  // The decoder's best sentence (empty when it has none); none when not ready or the reply is NULL.
  std::optional<std::string> smart_sentence(std::string_view letters) const;
  // The word's pinyin (pinyin_for); none when not ready, the entry is missing or the engine has none.
  std::optional<std::string> pinyin_for(std::string_view word) const;
  // classify_with(text, mode); none when not ready or the entry is missing.
  std::optional<int> classify_with(std::string_view text, int mode) const;
  // Records that `key` was converted to `word`.
  void learn(std::string_view key, std::string_view word) const;
  // The text in the script the engine's mode asks for; the text itself when not possible.
  std::string to_trad(std::string_view text) const;
  // ScriptMode of the engine; 0 when not ready or the entry is missing.
  int script() const;
  void set_script(int mode) const;
  // The user's words as JSON ("[]" for a NULL reply); none when not ready or missing.
  std::optional<std::string> user_list() const;
  // 1 when the value left the black list; TARNEL_IME_USER_DB_BUSY when another
  // program holds the user database (nothing removed); 0 otherwise.
  int remove_blacklist(std::string_view value) const;
  // Whether the engine can edit its main dictionary.
  bool supports_main_edit() const;
  // Stores the words the engine holds for another program's lock, waiting at
  // most wait_ms in all, the wait for the handle's lock included; how many are
  // still held (0 when not ready or missing; -1 when the lock was not had in
  // time: another thread is inside the engine).
  int store_held(int wait_ms) const;

  // The C forms behind the tarnel_tsf_* exports: texts as the caller gave
  // them, the engine's own strings returned (the caller releases them).
  char* query_c(const char* pinyin) const;
  char* smart_sentence_c(const char* pinyin) const;
  void learn_c(const char* key, const char* word) const;
  // Frees the handle (under its lock) and forgets the lock.
  void free_engine() const;

 private:
  template <class Entry, class... Args>
  auto call(Entry EngineApi::*entry, Args... args) const;
  // The engine's string as text, released; none for NULL. Text shown to the
  // user is cleaned (invalid UTF-8 replaced).
  std::optional<std::string> take_text(char* reply, bool clean) const;

  const EngineBinding* binding_;
  TarnelEngine* handle_;
  std::shared_ptr<std::timed_mutex> lock_;  // the handle's; null without a handle
};

// load(dict_path, 1) through the binding; when not bound writes
// "[tarnel_tsf] load_ime_dll failed: ..." and gives NULL.
TarnelEngine* load_engine_through(const EngineBinding& binding, const char* dict_path);

}  // namespace tarnel
