#include "engine/operations.h"

namespace tarnel {

std::string convert_script(uint8_t, std::string_view text) { return std::string(text); }

}  // namespace tarnel
