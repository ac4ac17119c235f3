#include "engine/operations.h"

namespace tarnel {

std::optional<std::string> pinyin_for_word(Engine&, std::string_view) { return std::nullopt; }

}  // namespace tarnel
