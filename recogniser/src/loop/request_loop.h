// The recogniser's request loop: one reply line for every request line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/result.h"
#include "protocol/hw_request.h"

namespace tarnel::hw {

// Longest request line served; a longer one is answered with a parse error
// without being kept.
inline constexpr std::size_t kMaxRequestLine = 1u << 20;

// Rasterise, (dump), tensor, load the model when none is held, run it.
Result<std::vector<std::string>> recognise_request(const HwRequest& request);

// Serves requests from `in` to `out` until the end of input, a read failure or
// a reply that cannot be written.
void run_recogniser_loop(std::FILE* in, std::FILE* out);

}  // namespace tarnel::hw
