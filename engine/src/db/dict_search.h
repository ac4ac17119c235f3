// Paged search of the dictionary's phrase table and the count of its matches.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "base/result.h"
#include "db/db.h"

namespace tarnel {

// One page of entries whose key (ASCII query) or word (any other query) starts
// with the trimmed query, best weight first; every entry for an empty query.
std::vector<DictEntry> dict_search_page(Db& db, std::string_view q, int limit, int offset);
// The number of entries the same filter matches.
Result<int64_t> dict_count(Db& db, std::string_view filter);

}  // namespace tarnel
