#include "engine/operations.h"

namespace tarnel {

Result<int64_t> main_max_weight(Engine&, std::string_view) { return Result<int64_t>::ok(0); }

}  // namespace tarnel
