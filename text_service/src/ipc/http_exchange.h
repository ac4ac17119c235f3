// One connection of the local Open API: read one request, answer it once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "ipc/rpc_handler.h"

namespace tarnel {

// Each read and write waits at most this long.
inline constexpr std::uint32_t kSocketTimeoutMs = 5000;
// A whole request must have arrived within this time, however it trickles in.
inline constexpr std::chrono::milliseconds kRequestDeadline{10000};
// How many bytes one read asks for.
inline constexpr std::size_t kReadChunk = 65536;

struct HttpConnectionIo {
  // Reads up to capacity bytes, waiting at most timeout_ms; 0 when the peer
  // has closed its side; the system's text on failure (a time-out included).
  std::function<Result<std::size_t>(char* buf, std::size_t capacity, std::uint32_t timeout_ms)> read;
  // Sends the whole text; the failure's text otherwise.
  std::function<Status(std::string_view text)> write;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// Serves one request. Success when a response was sent for a routed request;
// otherwise the text to log ("request too large", "empty request", "read: ...",
// "write: ...", or why the request was refused with 400, 403 or 413).
Status serve_http_exchange(const HttpConnectionIo& io, std::uint16_t served_port, const RpcHost& host);

}  // namespace tarnel
