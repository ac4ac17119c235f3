#include "engine/operations.h"

namespace tarnel {

std::vector<DictEntry> dict_search_page(Engine&, std::string_view, int, int) { return {}; }
Result<int64_t> dict_count(Engine&, std::string_view) { return Result<int64_t>::ok(0); }

}  // namespace tarnel
