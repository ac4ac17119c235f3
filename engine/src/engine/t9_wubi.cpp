#include "engine/operations.h"

namespace tarnel {

std::vector<Candidate> query_t9(Engine&, std::string_view) { return {}; }
std::vector<Candidate> query_wubi(Engine&, std::string_view) { return {}; }

}  // namespace tarnel
