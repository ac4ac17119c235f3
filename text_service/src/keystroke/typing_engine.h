// The typing engine as the keystroke decisions see it: ready or not, failed
// for good or not, and the few calls the road makes. No handle: the binding
// side owns the handle, checks texts and serialises calls. Tests give a
// scripted fake.
#pragma once

#include <optional>
#include <string>

namespace tarnel::keys {

class TypingEngine {
 public:
  virtual ~TypingEngine() = default;
  // Whether the process's typing engine is loaded.
  virtual bool ready() = 0;
  // Whether loading has ended without an engine (it is not tried again).
  virtual bool failed() { return false; }
  // Waits up to `ms` for a load under way; whether the engine is ready then.
  virtual bool wait_ready(int ms) {
    (void)ms;
    return ready();
  }
  // The reply of the candidate query (JSON text); none when not ready or the
  // engine gives no reply.
  virtual std::optional<std::string> query(const std::string& letters) = 0;
  // The decoder's best sentence for the letters; none (or empty) when it has none.
  virtual std::optional<std::string> sentence(const std::string& letters) = 0;
  // The word's pinyin as the engine reads it (each character's most common
  // reading, run together); none when it has none or cannot be asked.
  virtual std::optional<std::string> reading(const std::string& word) {
    (void)word;
    return std::nullopt;
  }
  // The engine's classification with mode -1; none when unavailable.
  virtual std::optional<int> classify(const std::string& letters) = 0;
  // Records that `key` was converted to `word`.
  virtual void learn(const std::string& key, const std::string& word) = 0;
  // The text in the engine's output script; the text itself when that is not possible.
  virtual std::string to_trad(const std::string& text) = 0;
};

}  // namespace tarnel::keys
