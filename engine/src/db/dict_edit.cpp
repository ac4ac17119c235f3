#include "engine/operations.h"

namespace tarnel {

Result<int> main_upsert(Engine&, std::string_view, std::string_view, int64_t) { return Result<int>::fail("not available"); }
Result<int64_t> main_delete(Engine&, std::string_view, std::string_view) { return Result<int64_t>::fail("not available"); }

}  // namespace tarnel
