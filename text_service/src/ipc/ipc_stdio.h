// The line transport of JSON-RPC: one request per input line, one reply line
// per request, strictly in order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel {

struct LineChannel {
  // Reads some bytes into buf; 0 at end of input; an error text on failure.
  std::function<Result<std::size_t>(char* buf, std::size_t capacity)> read;
  // Writes the whole text; an error text on failure.
  std::function<Status(std::string_view text)> write;
};

// The longest request line, as the HTTP body is bounded: a longer line is
// answered with a parse error and skipped without being kept.
inline constexpr std::size_t kMaxRequestLine = 1u << 20;

// Answers every non-blank line with handle(line) + "\n" until end of input; a
// line that is not UTF-8 gets a parse error instead and the loop goes on.
// Success at end of input; otherwise "read stdin: {}" or "write stdout: {}".
Status serve_request_lines(const LineChannel& channel, const std::function<std::string(std::string_view)>& handle);

// The three fixed requests of --ipc-test, in order.
const std::vector<std::string>& ipc_test_requests();

}  // namespace tarnel
