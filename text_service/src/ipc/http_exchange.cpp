/*
 * Reads one HTTP request through the injected read, write and clock functions, feeding each chunk
 * into a request buffer until it reports the request complete or the peer closes, then checks the
 * request, routes it and writes one response. Each read waits at most the smaller of the per-read
 * time-out and what remains of the whole-request deadline. Every failure comes back as a Status
 * text for the caller to log, and some refusals send a 400, 403 or 413 response first.
 */
#include "ipc/http_exchange.h"

#include <algorithm>
#include <vector>

#include "ipc/http_routes.h"
#include "open_api/http_request.h"

namespace tarnel {
namespace {

Status send(const HttpConnectionIo& io, const HttpResponse& response) {
  const Status s = io.write(format_http_response(response));
  return s.ok() ? s : Status::failure("write: " + s.error());
}

// Sends a refusal and reports why, for the log.
Status refuse(const HttpConnectionIo& io, const HttpResponse& response, const std::string& why) {
  const Status s = send(io, response);
  // The logged text starts with the status code, e.g. "413 request body larger than 1 MiB", with
  // the send's own failure added in parentheses when writing the refusal also failed; the result
  // is a failure either way.
  return Status::failure(std::to_string(response.status) + " " + why + (s.ok() ? "" : " (" + s.error() + ")"));
}

}  // namespace

Status serve_http_exchange(const HttpConnectionIo& io, std::uint16_t served_port, const RpcHost& host) {
  const auto deadline = io.now() + kRequestDeadline;
  HttpRequestBuffer buffer;
  std::vector<char> chunk(kReadChunk);
  bool complete = false;
  while (!complete) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - io.now()).count();
    if (left <= 0) return Status::failure("read: the request did not arrive within 10 s");
    // Example: with 7000 ms left the read waits 5000 ms; with 1200 ms left it waits 1200 ms, so no
    // read runs past the deadline.
    const auto timeout = static_cast<std::uint32_t>(std::min<long long>(left, kSocketTimeoutMs));
    const auto n = io.read(chunk.data(), chunk.size(), timeout);
    if (!n.ok()) return Status::failure("read: " + n.error());
    // The peer closed its side: reading stops and whatever has been buffered is parsed, even
    // though the buffer never reported it complete.
    if (n.value() == 0) break;
    switch (buffer.add(std::string_view(chunk.data(), n.value()))) {
      case HttpRequestBuffer::State::NeedMore: break;
      case HttpRequestBuffer::State::Complete: complete = true; break;
      // An oversized header gets no response, only the log text; the other limits send a refusal
      // first.
      case HttpRequestBuffer::State::HeaderTooLarge: return Status::failure("request too large");
      case HttpRequestBuffer::State::BodyTooLarge:
        return refuse(io, payload_too_large_response(), "request body larger than 1 MiB");
      case HttpRequestBuffer::State::AmbiguousLength: return refuse(io, bad_request_response(), buffer.ambiguity());
      case HttpRequestBuffer::State::RequestLineTooLong:
        return refuse(io, bad_request_response(), "request line longer than 8 KiB");
    }
  }
  const auto request = parse_http_request(buffer.request());
  if (!request) return Status::failure("empty request");
  // The check also gets the port being served; any reason becomes a 403 and routing never runs.
  if (const auto why = refusal_reason(*request, served_port)) return refuse(io, forbidden_response(), *why);
  // route_http_request always yields a response, so success here depends only on the write.
  return send(io, route_http_request(request->method, request->path, request->body, host));
}

}  // namespace tarnel
