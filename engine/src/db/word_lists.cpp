#include "engine/operations.h"

namespace tarnel {

Result<int64_t> add_list_entry(Engine&, WordList, std::string_view, std::string_view) {
  return Result<int64_t>::fail("not available");
}
Result<int64_t> remove_list_entry(Engine&, WordList, std::string_view) { return Result<int64_t>::fail("not available"); }
std::vector<ListEntry> list_entries(Engine&, WordList) { return {}; }

}  // namespace tarnel
