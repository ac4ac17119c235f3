#include "engine/operations.h"

namespace tarnel {

int classify_text(Engine&, std::string_view, int) { return 0; }

}  // namespace tarnel
