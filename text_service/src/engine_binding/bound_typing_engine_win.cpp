#include "engine_binding/bound_typing_engine_win.h"

#include "engine_binding/engine_binding_win.h"

namespace tarnel {
namespace {

class BoundTypingEngine final : public keys::TypingEngine {
 public:
  TarnelEngine* handle() override { return engine_handle(); }
  bool load_failed() override {
    if (engine_handle() || engine_loader_running()) return false;
    return engine_handle() == nullptr;  // read again: the loader may have published meanwhile
  }
  std::optional<std::string> query(TarnelEngine* h, const std::string& letters) override {
    return engine_query_text(h, letters);
  }
  std::optional<int> classify(TarnelEngine* h, const std::string& letters) override {
    return engine_classify_with(h, letters, -1);
  }
  void learn(TarnelEngine* h, const std::string& key, const std::string& word) override {
    engine_learn(h, key, word);
  }
  std::string to_trad(TarnelEngine* h, const std::string& text) override { return engine_to_trad(h, text); }
};

}  // namespace

keys::TypingEngine& bound_typing_engine() {
  static BoundTypingEngine engine;
  return engine;
}

std::int32_t engine_script_mode() {
  TarnelEngine* h = engine_handle();
  return h ? engine_script(h) : 0;
}

}  // namespace tarnel
