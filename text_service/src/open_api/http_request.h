// One HTTP/1.1 request of the local Open API: collecting its bytes, reading
// its request line and headers, the checks that keep web pages out, and the
// exact response text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

// Without the header's end after this many bytes the request is dropped.
inline constexpr std::size_t kHeaderLimit = 1u << 20;
// A declared body longer than this is refused (413).
inline constexpr std::uint64_t kBodyLimit = 1u << 20;
// A request line longer than this (without its line end) is refused (400):
// no route of the service is nearly as long.
inline constexpr std::size_t kRequestLineLimit = 8192;

// The bytes of one request as they arrive.
class HttpRequestBuffer {
 public:
  enum class State { NeedMore, Complete, HeaderTooLarge, BodyTooLarge, AmbiguousLength, RequestLineTooLong };

  State add(std::string_view chunk);
  // After AmbiguousLength: why the body's length cannot be told.
  const char* ambiguity() const { return ambiguity_; }
  // The request's bytes: the header and at most the declared body length;
  // without a declared length, the bytes that came with the header (at most
  // kBodyLimit of them).
  std::string_view request() const;

 private:
  std::string bytes_;
  bool request_line_seen_ = false;        // its line end has arrived within the limit
  std::optional<std::size_t> header_end_;  // position of "\r\n\r\n"
  std::optional<std::uint64_t> declared_;
  const char* ambiguity_ = "";
};

// The Content-Length of a header text (the request line first): the line
// named "content-length" (any case), whose value must be decimal digits alone.
// The length is ambiguous, and the request refused, when that line comes more
// than once (even with the same value), its value is anything else (a sign,
// a letter, nothing), or any header has white space between its name and the
// colon, as HTTP/1.1 requires.
struct ContentLength {
  std::optional<std::uint64_t> value;  // none when no line declares a length
  const char* ambiguity = nullptr;     // why the length cannot be told, if it cannot
};
ContentLength declared_content_length(std::string_view header);

struct HttpRequest {
  std::string method;  // as sent ("GET" when the request line has none)
  std::string path;    // the target without its query ("/" when none)
  std::string body;
  // Names lower-cased, values trimmed, both as the client sent their bytes.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The request read from its bytes (invalid UTF-8 replaced, except in the
// headers); none when the head is empty (nothing sent, or the bytes begin
// with "\r\n\r\n").
std::optional<HttpRequest> parse_http_request(std::string_view bytes);

struct HttpResponse {
  std::uint16_t status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
};

// "HTTP/1.1 {status}\r\nContent-Type: ...\r\nContent-Length: ...\r\nConnection: close\r\n\r\n{body}".
std::string format_http_response(const HttpResponse& response);

// Why a request is refused before routing: a request made by a web page (it
// carries Origin) or one addressed to another host name (DNS rebinding). Local
// programs send neither. None when the request may be served. Header text in
// the reason is escaped for the log (see log_escaped).
std::optional<std::string> refusal_reason(const HttpRequest& request, std::uint16_t served_port);

// The bytes as one log line's text: bytes that are not UTF-8, and the bytes
// of C0 and C1 controls, U+2028, U+2029 and the bidirectional embeddings,
// overrides and isolates, written as \xNN, so a client cannot end the line,
// forge another or make it read differently.
std::string log_escaped(std::string_view bytes);

HttpResponse bad_request_response();
HttpResponse forbidden_response();
HttpResponse payload_too_large_response();
HttpResponse busy_response();

}  // namespace tarnel
