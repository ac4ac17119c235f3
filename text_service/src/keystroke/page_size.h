// Number of candidates on one page of the candidate window.
#pragma once

#include <cstddef>

namespace tarnel::keys {

inline constexpr std::size_t kDefaultPageSize = 5;

// Parses a TARNEL_CAND_PER_PAGE value: an optional '+' and decimal digits
// only, 3 to 9; anything else (or no value) gives the default.
std::size_t parse_page_size(const char* text);

// Reads TARNEL_CAND_PER_PAGE at every call, so a change applies at once.
std::size_t candidates_per_page();

}  // namespace tarnel::keys
