// A JSON reader with the rules of our record documents: no byte-order mark, a
// nesting limit, blanks only around the document, and a record's own members
// at most once at the top level. Faults come back as text, never as exceptions.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarnel {

struct StrictJsonRules {
  // Nesting of this many levels (the outer object or array counted) is a fault.
  int max_depth = 128;
  // Members of the top-level object that may occur only once.
  std::initializer_list<std::string_view> record_fields = {};
};

// The parsed document, or a description of the fault with its byte position.
Result<nlohmann::json> parse_strict_json(std::string_view text, const StrictJsonRules& rules);

// Compact JSON with non-ASCII characters as they are; invalid UTF-8 in strings
// is replaced (U+FFFD) instead of failing.
std::string compact_json(const nlohmann::json& value);

}  // namespace tarnel
