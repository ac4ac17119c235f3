#include "engine/operations.h"

namespace tarnel {

std::optional<std::string> map_punct(Engine&, char32_t, bool) { return std::nullopt; }
void reset_punct(Engine& e) {
  std::lock_guard lock(e.punct_lock);
  e.punct = {};
}

}  // namespace tarnel
