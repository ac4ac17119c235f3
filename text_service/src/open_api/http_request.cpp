/*
 * Reads HTTP requests for the local service and builds its refusals. HttpRequestBuffer::add
 * collects a connection's bytes, checking the request line, header and declared body against their
 * limits, with declared_content_length refusing any Content-Length that two readers could take
 * differently; request() then gives the bytes that parse_http_request splits into method, path,
 * headers and body. refusal_reason turns away requests carrying Origin or a Host not naming
 * loopback and the served port, log_escaped makes received bytes printable in a log line, and the
 * fixed JSON error replies are serialised by format_http_response with Connection: close.
 */
#include "open_api/http_request.h"

#include <algorithm>
#include <charconv>

#include "common/unicode_text.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Only ASCII letters change; bytes of multi-byte UTF-8 are left as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lines split at "\n", each without a trailing "\r".
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= head.size()) {
    const auto nl = head.find('\n', start);
    std::string_view line = head.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Decimal digits alone: a sign is read by some programs and refused by others.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  // The digit check rejects signs and spaces before from_chars, which then rejects a value past 64
  // bits.
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const auto v = parse_decimal(part);
    if (!v || part.size() > 3 || *v > 255) return false;
    if (parts == 0 && *v != 127) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// A Host value naming this machine's loopback interface and the served port.
bool is_own_host(std::string_view value, std::uint16_t served_port) {
  const std::string lower = ascii_lower(value);
  std::string_view v = lower, host, port;
  bool has_port = false, bracketed = false;
  if (!v.empty() && v.front() == '[') {
    const auto close = v.find(']');
    if (close == std::string_view::npos) return false;
    host = v.substr(1, close - 1);
    bracketed = true;
    const std::string_view rest = v.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      has_port = true;
      port = rest.substr(1);
    }
  } else {
    // The last colon splits off the port: "localhost:8080" gives host "localhost" and port "8080".
    const auto colon = v.rfind(':');
    host = v.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port = v.substr(colon + 1);
    }
    // An unbracketed IPv6 text such as "::1" still has colons in its host and is refused.
    if (host.find(':') != std::string_view::npos) return false;
  }
  const bool loopback = bracketed ? host == "::1" : (host == "localhost" || is_loopback_ipv4(host));
  if (!loopback) return false;
  // A client may leave the port out of Host; the name alone keeps web pages of other hosts out.
  if (!has_port) return true;
  // An empty port, as in "localhost:", does not parse and is refused.
  const auto p = parse_decimal(port);
  return p && *p == served_port;
}

// Characters a log line must not show as they are: C0 and C1 controls, the
// line and paragraph separators, and the bidirectional embeddings, overrides
// and isolates that would make the rest of the line read differently.
bool hidden_in_log(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

HttpResponse json_error(std::uint16_t status, std::string_view message) {
  // The message goes in unescaped; every caller here passes a fixed text.
  return HttpResponse{status, "application/json; charset=utf-8", "{\"error\":\"" + std::string(message) + "\"}"};
}

}  // namespace

ContentLength declared_content_length(std::string_view header) {
  ContentLength length;
  static constexpr std::string_view kName = "content-length";
  const auto lines = head_lines(header);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    // "Name : value" is read by some programs as the header and by others as
    // no header at all: a proxy and this service would see different bodies.
    if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
      length.ambiguity = "a header with white space before its colon";
      break;
    }
    if (ascii_lower(name) != kName) continue;
    // A second Content-Length is refused even when it repeats the same value.
    if (length.value) {
      length.ambiguity = "Content-Length given more than once";
      break;
    }
    // "-1", "+5" or "12abc" all leave no value and count as ambiguous.
    length.value = parse_decimal(trim_unicode_space(line.substr(colon + 1)));
    if (!length.value) {
      length.ambiguity = "Content-Length that is not a plain decimal number";
      break;
    }
  }
  return length;
}

HttpRequestBuffer::State HttpRequestBuffer::add(std::string_view chunk) {
  const std::size_t before = bytes_.size();
  bytes_.append(chunk);
  if (!request_line_seen_) {
    // Until the request line's newline arrives, the whole buffer counts as that line, so an
    // endless first line is refused before any newline comes.
    const auto nl = bytes_.find('\n', before);
    std::size_t line = nl == std::string::npos ? bytes_.size() : nl;
    if (line > 0 && bytes_[line - 1] == '\r') --line;  // the line end's first byte
    if (line > kRequestLineLimit) return State::RequestLineTooLong;
    request_line_seen_ = nl != std::string::npos;
  }
  if (!header_end_) {
    // The search starts 3 bytes back so a "\r\n\r\n" split across two chunks is still found.
    const auto p = bytes_.find(kHeaderEnd, before >= 3 ? before - 3 : 0);
    if (p == std::string::npos) return bytes_.size() > kHeaderLimit ? State::HeaderTooLarge : State::NeedMore;
    header_end_ = p;
    // The header block is read as bytes: what other headers carry cannot
    // switch the length checks off.
    const ContentLength length = declared_content_length(std::string_view(bytes_).substr(0, p));
    if (length.ambiguity) {
      ambiguity_ = length.ambiguity;
      return State::AmbiguousLength;
    }
    declared_ = length.value;
    // The body limit is checked on the declared length, before any body arrives.
    if (declared_ && *declared_ > kBodyLimit) return State::BodyTooLarge;
    // Without a declared length the body is what came with the header.
    if (!declared_) return State::Complete;
  }
  // Example: the header ends at 40, so the body starts at 44; with Content-Length 10 and 50 bytes
  // buffered, 50 - 44 = 6 < 10 gives NeedMore.
  return bytes_.size() - (*header_end_ + kHeaderEnd.size()) >= *declared_ ? State::Complete : State::NeedMore;
}

std::string_view HttpRequestBuffer::request() const {
  const std::string_view all = bytes_;
  if (!header_end_) return all;
  // Bytes past the declared body, such as a following request, are cut off; without a declared
  // length up to kBodyLimit body bytes are kept, and substr stops at the end of the buffer.
  return all.substr(0, *header_end_ + kHeaderEnd.size() + static_cast<std::size_t>(declared_.value_or(kBodyLimit)));
}

std::optional<HttpRequest> parse_http_request(std::string_view bytes) {
  const auto sep = bytes.find(kHeaderEnd);
  // With no header end the whole text is taken as the head and the body stays empty.
  const std::string_view head = bytes.substr(0, sep);
  if (head.empty()) return std::nullopt;
  HttpRequest req;
  if (sep != std::string_view::npos) req.body = sanitize_utf8(bytes.substr(sep + kHeaderEnd.size()));
  const auto lines = head_lines(head);
  const std::string request_line = sanitize_utf8(lines.front());
  const auto words = split_unicode_space(request_line);
  // A request line with fewer words falls back to GET and "/"; the query after '?' is dropped from
  // the path.
  req.method = words.size() > 0 ? std::string(words[0]) : "GET";
  const std::string_view target = words.size() > 1 ? words[1] : "/";
  req.path = std::string(target.substr(0, target.find('?')));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    // Unlike declared_content_length, this trims white space before the colon and lowers the name.
    req.headers.emplace_back(ascii_lower(trim_unicode_space(lines[i].substr(0, colon))),
                             std::string(trim_unicode_space(lines[i].substr(colon + 1))));
  }
  return req;
}

std::string format_http_response(const HttpResponse& r) {
  return "HTTP/1.1 " + std::to_string(r.status) + "\r\nContent-Type: " + r.content_type +
         "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
}

std::optional<std::string> refusal_reason(const HttpRequest& request, std::uint16_t served_port) {
  int hosts = 0;
  for (const auto& [name, value] : request.headers) {
    // Any Origin header refuses the request, whatever its value.
    if (name == "origin") return "request from a web page (Origin: " + log_escaped(value) + ")";
    if (name != "host") continue;
    if (++hosts > 1) return std::string("more than one Host header");
    if (!is_own_host(value, served_port)) return "Host " + log_escaped(value) + " is not this service";
  }
  // A request with no Host header passes.
  return std::nullopt;
}

std::string log_escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  const auto escape = [&](std::string_view seq) {
    for (const char c : seq) {
      const auto b = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the sequence length; continuation bytes, 0xC0, 0xC1 and 0xF5 to 0xFF
    // give 0.
    const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    // An invalid or cut-off sequence escapes only its first byte and scanning goes on at the next,
    // so a lone 0x80 becomes "\x80".
    if (n == 0 || i + n > bytes.size() || !is_valid_utf8(bytes.substr(i, n))) {
      escape(bytes.substr(i, 1));
      ++i;
      continue;
    }
    const std::string_view seq = bytes.substr(i, n);
    // A valid but hidden character is escaped byte by byte: a newline becomes "\x0A", U+202E
    // becomes "\xE2\x80\xAE".
    if (hidden_in_log(utf8_to_utf32(seq).front())) escape(seq);
    else out.append(seq);
    i += n;
  }
  return out;
}

// Each reply is a fixed JSON error body with its status.
HttpResponse bad_request_response() { return json_error(400, "bad request"); }
HttpResponse forbidden_response() { return json_error(403, "forbidden"); }
HttpResponse payload_too_large_response() { return json_error(413, "payload too large"); }
HttpResponse busy_response() { return json_error(503, "too many connections"); }

}  // namespace tarnel
