// The typing engine as the keystroke road sees it. The production binding goes
// through the engine library's entry table; tests give a scripted fake.
#pragma once

#include <optional>
#include <string>

struct TarnelEngine;

namespace tarnel::keys {

class TypingEngine {
 public:
  virtual ~TypingEngine() = default;
  // The process's typing engine, null while it is not loaded.
  virtual TarnelEngine* handle() = 0;
  // Whether loading has ended without an engine (it is not tried again).
  virtual bool load_failed() { return false; }
  // The reply of the candidate query as UTF-8 text (already released on the
  // engine side); none when the library is not bound or the reply is NULL.
  virtual std::optional<std::string> query(TarnelEngine* h, const std::string& letters) = 0;
  // The engine's classification with mode -1; none when unavailable.
  virtual std::optional<int> classify(TarnelEngine* h, const std::string& letters) = 0;
  // Records that `key` was converted to `word`.
  virtual void learn(TarnelEngine* h, const std::string& key, const std::string& word) = 0;
  // The text in the engine's output script; the text itself when that is not possible.
  virtual std::string to_trad(TarnelEngine* h, const std::string& text) = 0;
};

}  // namespace tarnel::keys
