#include "engine/operations.h"

namespace tarnel {

std::vector<Candidate> query_candidates(Engine&, std::string_view) { return {}; }

}  // namespace tarnel
