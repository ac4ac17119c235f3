// The local HTTP service without sockets: collecting a request, reading it,
// the checks against web pages and rebinding, the routes, and one whole
// exchange over a scripted connection.
#include <gtest/gtest.h>

#include <deque>

#include "ipc/http_exchange.h"
#include "ipc/http_routes.h"
#include "open_api/bind_address.h"
#include "open_api/http_request.h"

namespace tarnel {
namespace {

using State = HttpRequestBuffer::State;

// The buffer collects bytes until the blank line that ends the header, then waits for as many body
// bytes as Content-Length declares; the state returned by each add tells the caller whether to
// read more, serve the request or refuse it.
TEST(HttpBuffer, HeaderBodyAndLimits) {
  HttpRequestBuffer split;
  // The header's last CR and LF arrive in two different adds, so the search for the header end
  // must look across the seam between pieces, not only inside each new one.
  EXPECT_EQ(split.add("POST /rpc HTTP/1.1\r\nContent-Length: 10\r"), State::NeedMore);
  EXPECT_EQ(split.add("\n\r\n01234"), State::NeedMore);
  // Five body bytes are held and ten are declared; this add brings the other five plus "EXTRA",
  // the state turns Complete, and request() drops the five surplus bytes.
  EXPECT_EQ(split.add("56789EXTRA"), State::Complete);
  EXPECT_EQ(split.request(), "POST /rpc HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789") << "cut at the declared length";

  HttpRequestBuffer no_length;
  // With no Content-Length the request is complete as soon as the header ends, and its body is
  // whatever came in the same add, here an unfinished JSON text.
  EXPECT_EQ(no_length.add("POST /rpc HTTP/1.1\r\n\r\n{\"a\""), State::Complete) << "no Content-Length: what came with the header";
  EXPECT_EQ(no_length.request(), "POST /rpc HTTP/1.1\r\n\r\n{\"a\"");
  HttpRequestBuffer zero;
  // A declared length of 0 also completes at once, and the "{}" after the header is cut, so zero
  // means an empty body rather than "no length given".
  EXPECT_EQ(zero.add("POST /rpc HTTP/1.1\r\nContent-Length: 0\r\n\r\n{}"), State::Complete);
  EXPECT_EQ(zero.request(), "POST /rpc HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  // A length that programs on the way may read otherwise is refused, whatever the values.
  for (const char* header : {"Content-Length: 2\r\ncontent-length: 2", "Content-Length: 2\r\nContent-Length: 20",
                             "Content-Length : 2", "Content-Length : 2\r\nContent-Length : 2",
                             "Content-Length\t: 2\r\nContent-Length: 2"}) {
    // Each header in the list either repeats the field, even with the same value or in another
    // case, or puts white space before a colon; every one yields AmbiguousLength instead of
    // letting the buffer pick a value.
    HttpRequestBuffer ambiguous;
    EXPECT_EQ(ambiguous.add(std::string("POST /rpc HTTP/1.1\r\n") + header + "\r\n\r\n{}"), State::AmbiguousLength)
        << header;
  }

  // Other headers carrying bytes that are not UTF-8 change nothing about the length.
  HttpRequestBuffer odd_differing;
  EXPECT_EQ(odd_differing.add("POST /rpc HTTP/1.1\r\nX: \xFF\r\nContent-Length: 2\r\nContent-Length: 20\r\n\r\n{}"),
            State::AmbiguousLength);
  HttpRequestBuffer odd_split;
  // Four bytes are declared and one has arrived; of "}}}tail" only the three missing bytes are
  // kept, so the request ends in "{}}}".
  EXPECT_EQ(odd_split.add("POST /rpc HTTP/1.1\r\nUser-Agent: \xC0\xAF\r\nContent-Length: 4\r\n\r\n{"), State::NeedMore);
  EXPECT_EQ(odd_split.add("}}}tail"), State::Complete);
  EXPECT_EQ(odd_split.request().substr(odd_split.request().size() - 4), "{}}}");
  HttpRequestBuffer odd_huge;
  // The oversized length is refused from the header alone, before any body arrives, even with a
  // stray byte in a later header line.
  EXPECT_EQ(odd_huge.add("POST /rpc HTTP/1.1\r\nContent-Length: 2000000\r\nX: \x80\r\n\r\n"), State::BodyTooLarge);

  HttpRequestBuffer huge;
  // A length far beyond the limit is refused at once, with no body awaited.
  EXPECT_EQ(huge.add("POST /rpc HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n"), State::BodyTooLarge);
  HttpRequestBuffer at_limit;
  // A length of exactly 1048576 is still accepted and awaited, so only lengths above it are too
  // large; the lower-case field name is read as Content-Length too.
  EXPECT_EQ(at_limit.add("POST / HTTP/1.1\r\ncontent-length: 1048576\r\n\r\n"), State::NeedMore);

  HttpRequestBuffer endless;  // header lines that never end the header
  // Each block is 3 + 65531 + 2 = 65536 bytes, one full header line.
  const std::string block = "X: " + std::string(65531, 'a') + "\r\n";
  const std::string request_line = "GET / HTTP/1.1\r\n";
  State s = endless.add(request_line);
  std::size_t sent = request_line.size();
  // Blocks are added until the state changes; the cap of twice kHeaderLimit ends the loop even if
  // the buffer never refuses.
  while (s == State::NeedMore && sent <= 2 * kHeaderLimit) {
    s = endless.add(block);
    sent += block.size();
  }
  // The refusal must come in the add that first takes the total past kHeaderLimit: more than the
  // limit has been sent, but no more than one block beyond it.
  EXPECT_EQ(s, State::HeaderTooLarge);
  EXPECT_GT(sent, kHeaderLimit);
  EXPECT_LE(sent, kHeaderLimit + block.size());
}

// A request line is refused once it is longer than the limit, before the rest
// of the header arrives; its line end, however split, does not count.
TEST(HttpBuffer, RequestLineLimit) {
  // "GET /" is 5 bytes and " HTTP/1.1" is 9, so kRequestLineLimit - 14 bytes of padding make the
  // line exactly the limit long.
  const std::string longest = "GET /" + std::string(kRequestLineLimit - 14, 'a') + " HTTP/1.1";
  ASSERT_EQ(longest.size(), kRequestLineLimit);
  HttpRequestBuffer at_limit;
  // The line at the limit plus a lone CR is not refused; the CR belongs to the line end, which is
  // not counted even when its LF only comes in the next add.
  EXPECT_EQ(at_limit.add(longest + "\r"), State::NeedMore);
  EXPECT_EQ(at_limit.add("\nHost: localhost\r\n\r\n"), State::Complete);

  HttpRequestBuffer one_over;
  // Putting "/a" where "/" was makes the line one byte over the limit, and it is refused although
  // the whole header is present.
  EXPECT_EQ(one_over.add("GET /a" + longest.substr(5) + "\r\n\r\n"), State::RequestLineTooLong);

  HttpRequestBuffer trickled;  // no line end yet: refused as soon as it is too long
  State s = State::NeedMore;
  std::size_t sent = 0;
  // "GET /" and then 1000-byte blocks are sent with no line end at all, until the state changes or
  // kHeaderLimit bytes have gone.
  for (const std::string block(1000, 'a'); s == State::NeedMore && sent < kHeaderLimit; sent += block.size())
    s = trickled.add(sent == 0 ? "GET /" + block : block);
  EXPECT_EQ(s, State::RequestLineTooLong);
  // The refusal must come within one block past the limit, so the length of the still-open line is
  // checked on every add, not only once its line end appears.
  EXPECT_LE(sent, kRequestLineLimit + 1000);

  HttpRequestBuffer long_header;  // the limit is the request line's, not a header's
  // A header line three times the request-line limit still completes: that limit applies only to
  // the first line.
  EXPECT_EQ(long_header.add("GET / HTTP/1.1\r\nX: " + std::string(3 * kRequestLineLimit, 'b') + "\r\n\r\n"),
            State::Complete);
}

// declared_content_length returns both a value and an ambiguity message, so a length can be read
// and still be refused.
TEST(HttpBuffer, DeclaredLength) {
  constexpr const char* kRepeated = "Content-Length given more than once";
  constexpr const char* kSpaced = "a header with white space before its colon";
  constexpr const char* kNotDecimal = "Content-Length that is not a plain decimal number";
  struct Case {
    std::string header;
    std::optional<std::uint64_t> want;
    const char* ambiguity;
  };
  // Field name case, tabs and trailing blanks around the value and leading zeros are all accepted.
  // A sign, a letter, an inner space or no digits give no value. A repeated field keeps its first
  // value but is flagged, even if the second value is malformed. Space before any colon, even
  // Host's, is flagged, and such a spaced name is not read as Content-Length. Fields whose names
  // merely end in "Length" are ignored.
  for (const Case& c : std::vector<Case>{{"POST / HTTP/1.1\r\nContent-Length: 12", 12, nullptr},
                                         {"POST / HTTP/1.1\r\nCONTENT-LENGTH:\t7 ", 7, nullptr},
                                         {"POST / HTTP/1.1\r\nContent-Length: 007", 7, nullptr},
                                         {"POST / HTTP/1.1\r\nContent-Length: +7", std::nullopt, kNotDecimal},
                                         {"POST / HTTP/1.1\r\nContent-Length: -1", std::nullopt, kNotDecimal},
                                         {"POST / HTTP/1.1\r\nContent-Length: x", std::nullopt, kNotDecimal},
                                         {"POST / HTTP/1.1\r\nContent-Length: 1 2", std::nullopt, kNotDecimal},
                                         {"POST / HTTP/1.1\r\nContent-Length:", std::nullopt, kNotDecimal},
                                         {"POST / HTTP/1.1\r\nX: 1\r\nContent-Length: 3\r\nContent-Length: 9", 3, kRepeated},
                                         {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: +3", 3, kRepeated},
                                         {"POST / HTTP/1.1\r\nContent-Length : 5\r\nContent-Length : 5", std::nullopt, kSpaced},
                                         {"POST / HTTP/1.1\r\nContent-Length: 5\r\nHost : localhost", 5, kSpaced},
                                         {"POST / HTTP/1.1\r\nX-Length: 5\r\nLength: 5", std::nullopt, nullptr},
                                         {"POST / HTTP/1.1", std::nullopt, nullptr}}) {
    const ContentLength got = declared_content_length(c.header);
    EXPECT_EQ(got.value, c.want) << c.header;
    // EXPECT_STREQ takes two null pointers as equal, so a case with no ambiguity needs a null
    // message, not an empty string.
    EXPECT_STREQ(got.ambiguity, c.ambiguity) << c.header;
  }
}

// The query string is cut from the path. A request line of only spaces gives GET and "/". Method
// and path keep their case. A multi-byte separator may stand between method and path, and the
// protocol version may be missing. A header without its closing blank line still parses, and a
// body byte that is not UTF-8 comes back as a three-byte replacement.
TEST(HttpParse, RequestLineAndHeaders) {
  struct Case {
    std::string bytes, method, path, body;
  };
  const std::vector<Case> cases = {
      {"GET /health?x=1 HTTP/1.1\r\nHost: 127.0.0.1:23331\r\n\r\n", "GET", "/health", ""},
      {"   \r\nHost: x\r\n\r\n", "GET", "/", ""},
      {"get /HEALTH HTTP/1.1\r\n\r\n", "get", "/HEALTH", ""},
      {"POST\xE3\x80\x80/rpc\r\n\r\nbody", "POST", "/rpc", "body"},
      {"GET /a\r\n", "GET", "/a", ""},
      {"POST /rpc HTTP/1.1\r\n\r\n\xFF", "POST", "/rpc", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto r = parse_http_request(c.bytes);
    ASSERT_TRUE(r) << c.bytes;
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->path, c.path);
    EXPECT_EQ(r->body, c.body);
  }
  EXPECT_FALSE(parse_http_request(""));
  // An empty first line ends the header before any request line, so this is rejected, while a line
  // of spaces was taken as defaults.
  EXPECT_FALSE(parse_http_request("\r\n\r\nGET / HTTP/1.1"));
  // Names are lower-cased and may have space before the colon here, values are trimmed, lines
  // without a colon are dropped, and the order of headers is kept.
  const auto h = parse_http_request("GET / HTTP/1.1\r\nHOST :  localhost:1 \r\nX-Y:z\r\nnot a header\r\n\r\n");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->headers, (std::vector<std::pair<std::string, std::string>>{{"host", "localhost:1"}, {"x-y", "z"}}));
}

// A request passes only if Host is absent or names a loopback host, meaning any 127.x.y.z,
// localhost in any case or a bracketed [::1], with either the service's own port or no port; any
// Origin header, whatever its value, refuses it. A second Host, an octet over 255, a look-alike
// domain, an unbracketed IPv6 address and a signed port are all refused.
TEST(HttpGate, OnlyLocalProgramsAddressingThisService) {
  struct Case {
    std::string headers;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"", false},  // a raw client that names no host
      {"Host: 127.0.0.1:23331\r\n", false},
      {"Host: localhost:23331\r\n", false},
      {"Host: LOCALHOST:23331\r\n", false},
      {"Host: 127.8.9.10:23331\r\n", false},
      {"Host: [::1]:23331\r\n", false},
      {"Host: evil.example:23331\r\n", true},
      {"Host: 127.0.0.1\r\n", false},  // the port may be left out
      {"Host: localhost\r\n", false},
      {"Host: [::1]\r\n", false},
      {"Host: evil.example\r\n", true},
      {"Host: 127.0.0.1:23332\r\n", true},
      {"Host: 127.0.0.1.evil.example:23331\r\n", true},
      {"Host: 128.0.0.1:23331\r\n", true},
      {"Host: 127.0.0.256:23331\r\n", true},
      {"Host: ::1:23331\r\n", true},
      {"Host: localhost:+23331\r\n", true},
      {"Host: 127.0.0.1:23331\r\nHost: evil.example\r\n", true},
      {"Host: 127.0.0.1:23331\r\nOrigin: http://example.com\r\n", true},
      {"Host: 127.0.0.1:23331\r\nOrigin: null\r\n", true},
      {"Host: 127.0.0.1:23331\r\norigin: http://127.0.0.1:23331\r\n", true},
  };
  for (const auto& c : cases) {
    const auto req = parse_http_request("POST /rpc HTTP/1.1\r\n" + c.headers + "\r\n");
    ASSERT_TRUE(req);
    // refusal_reason returns a message only when the request is refused.
    EXPECT_EQ(refusal_reason(*req, 23331).has_value(), c.refused) << c.headers;
  }
  const auto port80 = parse_http_request("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // Leaving out the port is accepted whatever port the service listens on, 80 here as well as
  // 23331.
  EXPECT_FALSE(refusal_reason(*port80, 80)) << "the default port may be left out";
}

// Refusal messages go into the log, so header text is shown with CR, ESC, DEL, tab and any byte
// that is not part of a complete UTF-8 character written as \xHH; a complete multi-byte character
// stays as it is, while its cut copy is escaped byte by byte.
TEST(HttpGate, HeaderTextInTheLogCannotSplitOrForgeLines) {
  const auto forged = parse_http_request(
      "GET / HTTP/1.1\r\nOrigin: x\r[open_api] forged\x1b[2J\xFF\xE4\xBD\xA0\xE4\xBD\r\n\r\n");
  ASSERT_TRUE(forged);
  EXPECT_EQ(*refusal_reason(*forged, 23331),
            "request from a web page (Origin: x\\x0D[open_api] forged\\x1B[2J\\xFF你\\xE4\\xBD)");
  const auto host = parse_http_request("GET / HTTP/1.1\r\nHost: a\x7f\tb\r\n\r\n");
  EXPECT_EQ(*refusal_reason(*host, 23331), "Host a\\x7F\\x09b is not this service");
}

// Besides raw control bytes, log_escaped also escapes well-formed characters that can break or
// reorder a log line; the neighbouring characters just outside each escaped range are left alone,
// which pins both ends of each range.
TEST(HttpGate, LogTextHidesNoLineBreakOrReordering) {
  struct Case {
    std::string bytes, shown;
  };
  const std::vector<Case> cases = {
      {"a\xC2\x85" "b", "a\\xC2\\x85b"},                          // NEL, a C1 control
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},  // the C1 range, and the character after it
      {"x\xE2\x80\xA8y\xE2\x80\xA9", "x\\xE2\\x80\\xA8y\\xE2\\x80\\xA9"},  // line and paragraph separators
      {"\xE2\x80\xAE" "evil\xE2\x80\xAC", "\\xE2\\x80\\xAEevil\\xE2\\x80\\xAC"},  // right-to-left override, pop
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},  // embedding, isolates
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\\xE2\\x80\\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},  // neighbours stay
      {"\xE2\x80\xAE\xE2\x80", "\\xE2\\x80\\xAE\\xE2\\x80"},  // an override, then a cut character
      {"\xF0\x9F\x98\x80 \xE4\xBD\xA0", "\xF0\x9F\x98\x80 \xE4\xBD\xA0"},
  };
  // The expected text doubles as the failure message.
  for (const auto& c : cases) EXPECT_EQ(log_escaped(c.bytes), c.shown) << c.shown;
}

TEST(HttpBind, LoopbackOnly) {
  EXPECT_EQ(loopback_bind_address("127.0.0.1", 1)->v4, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(loopback_bind_address("localhost", 1)->v4, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(loopback_bind_address("127.1.2.3", 1)->v4, (std::array<std::uint8_t, 4>{127, 1, 2, 3}));
  EXPECT_TRUE(loopback_bind_address("::1", 1)->ipv6);
  // A valid address that is not loopback gets its own message, distinct from the "bad addr" one
  // for text that does not parse; rfind(..., 0) == 0 checks only the prefix of each message.
  for (const char* other : {"0.0.0.0", "192.168.1.2", "::", "fe80::1"})
    EXPECT_EQ(loopback_bind_address(other, 1).error().rfind(std::string("bind address ") + other + " is not a loopback address", 0), 0u)
        << other;
  // Empty text, an upper-case name, three parts, a leading zero, a trailing space and a domain
  // name all fail to parse, and the message names host and port together.
  for (const char* junk : {"", "LOCALHOST", "127.0.0", "127.0.0.01", "127.0.0.1 ", "example.com"})
    EXPECT_EQ(loopback_bind_address(junk, 23331).error().rfind(std::string("bad addr ") + junk + ":23331: ", 0), 0u) << junk;
}

// The status line has no reason phrase and the head carries no cross-origin grant. The body is 9
// ASCII bytes plus the 3 UTF-8 bytes of its one non-ASCII character, so Content-Length 12 counts
// bytes, not characters.
TEST(HttpResponseText, ExactHeadWithoutCrossOriginGrant) {
  EXPECT_EQ(format_http_response(HttpResponse{200, "application/json; charset=utf-8", "{\"ok\":\"好\"}"}),
            "HTTP/1.1 200\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 12\r\n"
            "Connection: close\r\n\r\n{\"ok\":\"好\"}");
  // An empty body still sends Content-Length: 0 and Connection: close.
  EXPECT_EQ(format_http_response(HttpResponse{204, "text/plain", ""}),
            "HTTP/1.1 204\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// A host whose methods answer from fixed values.
struct RouteFixture : ::testing::Test {
  // Owned by the fixture and pointed to by host.open_api.state, so set_open_api_state on it
  // changes what /status and /health report.
  OpenApiState state;
  RpcHost host;
  // Read by the probe at each call, so a test can flip it after SetUp.
  bool probe_fails = false;
  void SetUp() override {
    host.transport = RpcTransport::Http;
    host.pid = 7;
    host.tsf_version = [] { return std::string("v"); };
    host.probe_tip_status = [this]() -> Result<TipStatus> {
      if (probe_fails) return Result<TipStatus>::failure("no hive");
      return Result<TipStatus>::success(TipStatus{"{C}", true, true});
    };
    // The configured port 9000 differs from the active port 23331 a test sets, so /status shows
    // which field is read from where.
    host.open_api.load = [] { return OpenApiConfig{true, 9000, "localhost"}; };
    host.open_api.config_path = [] { return std::string(R"(C:\L\open_api.json)"); };
    host.open_api.state = &state;
  }
};

using HttpRoutes = RouteFixture;

// route_http_request matches the method in any case ("get" reaches /status) but the path exactly
// ("/HEALTH" is 404). /rpc answers only POST: a blank body is an HTTP 400, while a body that is
// not JSON still gets 200 with a JSON-RPC error. OPTIONS on any path gives an empty 204.
TEST_F(HttpRoutes, Table) {
  set_open_api_state(state, true, 23331);
  struct Case {
    std::string method, path, body;
    std::uint16_t status;
    std::string response;
  };
  const std::vector<Case> cases = {
      {"GET", "/health", "", 200, R"({"listening":true,"ok":true,"pid":7,"port":23331,"version":"0.7.0"})"},
      {"get", "/status", "", 200,
       R"({"open_api":{"active_port":23331,"bind":"localhost","config_path":"C:\\L\\open_api.json","enabled":true,"listening":true,"port":9000},"pid":7,"tip":{"clsid":"{C}","clsid_key_exists":true,"tip_key_exists":true},"version":"0.7.0"})"},
      {"POST", "/rpc", " \r\n ", 400, R"({"error":{"code":-32700,"message":"empty body"}})"},
      {"POST", "/rpc", "nope", 200, ""},
      {"POST", "/rpc", " {\"method\":\"version\",\"id\":1}\n", 200, R"({"result":{"crate":"tarnelagent_ime","tsf_version":"v","version":"0.7.0"},"id":1})"},
      {"OPTIONS", "/anything", "", 204, ""},
      {"GET", "/rpc", "", 404, R"({"error":"not found","path":"/rpc"})"},
      {"POST", "/health", "", 404, R"({"error":"not found","path":"/health"})"},
      {"GET", "/HEALTH", "", 404, R"({"error":"not found","path":"/HEALTH"})"},
      {"DELETE", "/", "", 404, R"({"error":"not found","path":"/"})"},
  };
  for (const auto& c : cases) {
    const HttpResponse r = route_http_request(c.method, c.path, c.body, host);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    // An empty expected response means the body is checked elsewhere or not at all; the "nope"
    // error text is checked by prefix below.
    if (!c.response.empty()) {
      EXPECT_EQ(r.body, c.response);
    }
  }
  EXPECT_EQ(route_http_request("POST", "/rpc", "nope", host).body.rfind(R"({"error":{"code":-32700,"message":"parse error: )", 0), 0u);
  const HttpResponse index = route_http_request("GET", "/", "", host);
  EXPECT_NE(index.body.find(R"("bind":"127.0.0.1 only","docs":"POST /rpc with JSON-RPC body)"), std::string::npos);
  EXPECT_NE(index.body.find(R"("endpoints":["GET /health","GET /status","POST /rpc"])"), std::string::npos);
  EXPECT_EQ(route_http_request("OPTIONS", "/x", "", host).content_type, "text/plain");

  probe_fails = true;
  // With the probe failing and no active port, /status still answers, with null in both places
  // rather than an error.
  set_open_api_state(state, false, std::nullopt);
  const std::string status = route_http_request("GET", "/status", "", host).body;
  EXPECT_NE(status.find(R"("tip":null)"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("active_port":null)"), std::string::npos) << status;
}

// A connection that delivers scripted packets, with a clock moved by each read.
struct ScriptedConnection {
  // Packets are handed out in order: "" reads as 0 bytes, "!text" fails with that text, and an
  // empty queue fails as a time-out.
  explicit ScriptedConnection(std::deque<std::string> p = {}) : packets(std::move(p)) {}
  std::deque<std::string> packets;  // "" = the peer closed; "!..." = a read failure
  // Added to the clock on every read, which lets a test act out a slow peer without waiting.
  std::chrono::milliseconds per_read{0};
  std::chrono::steady_clock::time_point clock{};
  std::string sent;
  // The timeout passed to each read, in order, so the remaining-time arithmetic can be checked.
  std::vector<std::uint32_t> timeouts;

  // The three callbacks capture this, so the connection must outlive the io it returns.
  HttpConnectionIo io() {
    return {[this](char* buf, std::size_t cap, std::uint32_t timeout) -> Result<std::size_t> {
              timeouts.push_back(timeout);
              clock += per_read;
              if (packets.empty()) return Result<std::size_t>::failure("A connection attempt failed (time-out)");
              std::string p = packets.front();
              packets.pop_front();
              if (!p.empty() && p[0] == '!') return Result<std::size_t>::failure(p.substr(1));
              // A packet longer than the read's capacity is split; its rest goes back to the front
              // of the queue for the next read.
              const std::size_t n = std::min(cap, p.size());
              std::copy_n(p.data(), n, buf);
              if (n < p.size()) packets.push_front(p.substr(n));
              return Result<std::size_t>::success(n);
            },
            [this](std::string_view text) {
              sent += text;
              return Status::success();
            },
            [this] { return clock; }};
  }
};

// serve_http_exchange reads one request, checks it, routes it and writes one response. A refusal
// returns an error of the form "status reason" after writing a response with that status.
TEST_F(HttpRoutes, WholeExchanges) {
  {
    // The body {"method":"version","id":1} is 27 bytes, split across two reads; the "JUNK" after
    // it lies past the declared length and is dropped.
    ScriptedConnection c{std::deque<std::string>{"POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:23331\r\nContent-Length: 27\r\n\r\n{\"method\":\"ver",
                          "sion\",\"id\":1}JUNK"}};
    EXPECT_TRUE(serve_http_exchange(c.io(), 23331, host).ok());
    EXPECT_TRUE(c.sent.ends_with(R"({"result":{"crate":"tarnelagent_ime","tsf_version":"v","version":"0.7.0"},"id":1})")) << c.sent;
    // The first read waits at most 5000 ms.
    EXPECT_EQ(c.timeouts.front(), 5000u);
  }
  {
    ScriptedConnection c{std::deque<std::string>{"GET /health HTTP/1.1\r\nHost: evil.example:23331\r\n\r\n"}};
    EXPECT_EQ(serve_http_exchange(c.io(), 23331, host).error(), "403 Host evil.example:23331 is not this service");
    EXPECT_EQ(c.sent.rfind("HTTP/1.1 403\r\n", 0), 0u);
  }
  {
    ScriptedConnection c{std::deque<std::string>{"POST /rpc HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n"}};
    // 2097152 bytes is 2 MiB, so the request is refused from the header without reading any body.
    EXPECT_EQ(serve_http_exchange(c.io(), 23331, host).error(), "413 request body larger than 1 MiB");
    EXPECT_EQ(c.sent.rfind("HTTP/1.1 413\r\n", 0), 0u);
  }
  {
    ScriptedConnection c{std::deque<std::string>{"POST /rpc HTTP/1.1\r\nContent-Length: 27\r\nContent-Length: 2\r\n\r\n{}"}};
    EXPECT_EQ(serve_http_exchange(c.io(), 23331, host).error(), "400 Content-Length given more than once");
    EXPECT_EQ(c.sent.rfind("HTTP/1.1 400\r\n", 0), 0u);
    ScriptedConnection spaced{std::deque<std::string>{
        "POST /rpc HTTP/1.1\r\nContent-Length : 27\r\nContent-Length : 27\r\n\r\n{\"method\":\"version\",\"id\":1}"}};
    EXPECT_EQ(serve_http_exchange(spaced.io(), 23331, host).error(), "400 a header with white space before its colon");
    EXPECT_EQ(spaced.sent.rfind("HTTP/1.1 400\r\n", 0), 0u);
  }
  {
    // A signed length and an endless request line are refused, not routed.
    ScriptedConnection signed_length{std::deque<std::string>{
        "POST /rpc HTTP/1.1\r\nHost: localhost\r\nContent-Length: +27\r\n\r\n{\"method\":\"version\",\"id\":1}"}};
    EXPECT_EQ(serve_http_exchange(signed_length.io(), 23331, host).error(),
              "400 Content-Length that is not a plain decimal number");
    EXPECT_EQ(signed_length.sent.rfind("HTTP/1.1 400\r\n", 0), 0u);
    ScriptedConnection long_line{std::deque<std::string>{
        "GET /" + std::string(kHeaderLimit - 100, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n"}};
    EXPECT_EQ(serve_http_exchange(long_line.io(), 23331, host).error(), "400 request line longer than 8 KiB");
    EXPECT_EQ(long_line.sent.rfind("HTTP/1.1 400\r\n", 0), 0u);
  }
  {
    // Without Content-Length the body that came with the header is served.
    ScriptedConnection c{std::deque<std::string>{"POST /rpc HTTP/1.1\r\nHost: localhost\r\n\r\n{\"method\":\"version\",\"id\":4}",
                                                 "{\"later\":1}"}};
    // The header has no length, so the exchange stops at the header's packet; the second packet is
    // never read or served.
    EXPECT_TRUE(serve_http_exchange(c.io(), 23331, host).ok());
    EXPECT_TRUE(c.sent.ends_with(R"("version":"0.7.0"},"id":4})")) << c.sent;
  }
  {
    ScriptedConnection nothing{std::deque<std::string>{""}};
    EXPECT_EQ(serve_http_exchange(nothing.io(), 23331, host).error(), "empty request");
    ScriptedConnection blank{std::deque<std::string>{"\r\n\r\nGET / HTTP/1.1\r\n\r\n"}};
    EXPECT_EQ(serve_http_exchange(blank.io(), 23331, host).error(), "empty request");
    // Neither a peer that closes at once nor a request that opens with a blank line gets any
    // response.
    EXPECT_EQ(nothing.sent + blank.sent, "");
  }
  {
    ScriptedConnection idle{std::deque<std::string>{}};
    // Read failures carry the prefix "read: " and write nothing back.
    EXPECT_EQ(serve_http_exchange(idle.io(), 23331, host).error(), "read: A connection attempt failed (time-out)");
    EXPECT_EQ(idle.sent, "");
  }
  {
    // A client that trickles one byte every 3 s is cut off after 10 s in all.
    ScriptedConnection slow;
    for (int i = 0; i < 100; ++i) slow.packets.push_back("G");
    slow.per_read = std::chrono::milliseconds(3000);
    // Reads start at 0, 3, 6 and 9 s, and the clock then stands at 12 s, past the 10 s allowed, so
    // at most four reads happen.
    EXPECT_EQ(serve_http_exchange(slow.io(), 23331, host).error(), "read: the request did not arrive within 10 s");
    EXPECT_LE(slow.timeouts.size(), 4u);
    // At 9 s only 1000 ms of the 10 s are left, so the fourth read is given that instead of the
    // usual 5000 ms.
    EXPECT_EQ(slow.timeouts.back(), 1000u) << "the last read waits only for what is left";
  }
  {
    ScriptedConnection closed_early{std::deque<std::string>{"POST /rpc HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"method\":\"version\"}", ""}};
    EXPECT_TRUE(serve_http_exchange(closed_early.io(), 23331, host).ok()) << "a closed peer ends the reading";
    // Only 20 of the 100 declared bytes arrive before the close; that partial body is routed, and
    // since it has no id the reply carries "id":null.
    EXPECT_TRUE(closed_early.sent.ends_with(R"("id":null})")) << closed_early.sent;
  }
}

}  // namespace
}  // namespace tarnel
