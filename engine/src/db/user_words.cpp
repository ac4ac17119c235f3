#include "engine/operations.h"

namespace tarnel {

void learn_word(Engine&, std::string_view, std::string_view) {}
Status add_user_word(Engine&, std::string_view, std::string_view) { return Status::fail("not available"); }
Result<int64_t> remove_user_word(Engine&, std::string_view, std::string_view) { return Result<int64_t>::ok(0); }
Status clear_user_words(Engine&) { return Status::fail("not available"); }
std::vector<UserWord> list_user_words(Engine&) { return {}; }

}  // namespace tarnel
