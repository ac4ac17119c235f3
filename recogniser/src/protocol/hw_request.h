// The recogniser's wire format: one request line in, one reply line out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel::hw {

struct Point {
  float x = 0;
  float y = 0;
};
using Stroke = std::vector<Point>;

struct HwRequest {
  std::vector<Stroke> strokes;
  uint64_t limit = 10;
};

// Parses one request line (an object {"strokes":…,"limit":…} or an array
// [strokes, limit]); the failure is the JSON reader's description of the fault.
Result<HwRequest> parse_request(std::string_view line);

// Reply lines, compact and ending in "\n".
std::string candidates_reply(const std::vector<std::string>& candidates);
std::string error_reply(std::string_view text);

}  // namespace tarnel::hw
