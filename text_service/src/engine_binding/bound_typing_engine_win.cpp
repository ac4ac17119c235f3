/*
 * Adapts the process's typing engine to the keys::TypingEngine interface. Each call fetches
 * typing_session(), which can start the loader. While no session exists, each call gives an empty
 * answer, or the unchanged text for to_trad. bound_typing_engine hands every caller the same
 * function-local instance.
 */
#include "engine_binding/bound_typing_engine_win.h"

#include <windows.h>

#include "engine_binding/engine_binding_win.h"

namespace tarnel {
namespace {

class BoundTypingEngine final : public keys::TypingEngine {
 public:
  bool ready() override { return typing_session() != nullptr; }
  // Reports failure only when no handle is published and no first load is running. The handle is
  // read again after the loader check, so a handle published between the two reads does not count
  // as a failure.
  bool failed() override {
    if (engine_handle() || engine_loader_running()) return false;
    return engine_handle() == nullptr;  // read again: the loader may have published meanwhile
  }
  // Polls every 2 ms until a session exists. It gives up as soon as failed() is true or ms
  // milliseconds have passed. With ms = 0 the result is true only if the session is ready at the
  // first check.
  bool wait_ready(int ms) override {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (!ready()) {
      if (failed() || GetTickCount64() >= until) return false;
      Sleep(2);
    }
    return true;
  }
  std::optional<std::string> query(const std::string& letters) override {
    const EngineSession* s = typing_session();
    return s ? s->query(letters) : std::nullopt;
  }
  std::optional<std::string> sentence(const std::string& letters) override {
    const EngineSession* s = typing_session();
    return s ? s->smart_sentence(letters) : std::nullopt;
  }
  std::optional<std::string> reading(const std::string& word) override {
    const EngineSession* s = typing_session();
    return s ? s->pinyin_for(word) : std::nullopt;
  }
  std::optional<int> classify(const std::string& letters) override {
    const EngineSession* s = typing_session();
    return s ? s->classify_with(letters, -1) : std::nullopt;
  }
  void learn(const std::string& key, const std::string& word) override {
    if (const EngineSession* s = typing_session()) s->learn(key, word);
  }
  std::string to_trad(const std::string& text) override {
    const EngineSession* s = typing_session();
    return s ? s->to_trad(text) : text;
  }
};

}  // namespace

keys::TypingEngine& bound_typing_engine() {
  static BoundTypingEngine engine;
  return engine;
}

std::int32_t engine_script_mode() {
  const EngineSession* s = typing_session();
  return s ? s->script() : 0;
}

}  // namespace tarnel
