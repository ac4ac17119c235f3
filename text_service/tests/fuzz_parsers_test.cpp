// Bounded random fuzzing of the request parsers: the HTTP request reader and
// routes, the JSON-RPC handler and open_api.json. Mutated seeds are fed in
// random chunk splits; every reply must be well formed. The run lasts
// TARNEL_FUZZ_SECONDS (1 s by default, so CI runs it briefly; long runs under ASan/UBSan).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "ipc/http_exchange.h"
#include "ipc/rpc_handler.h"
#include "open_api/http_request.h"
#include "open_api/open_api_config.h"

namespace tarnel {
namespace {

// atof turns an unparsable value into 0, which sets the deadline to now, so the loops below then
// run no batch at all.
double fuzz_seconds() {
  const char* v = std::getenv("TARNEL_FUZZ_SECONDS");
  return v ? std::atof(v) : 1.0;
}

// These fragments are spliced into inputs: line breaks, header names, JSON punctuation and
// escapes, out-of-range numbers, request lines and raw non-ASCII bytes.
const std::vector<std::string> kTokens = {
    "\r\n\r\n", "\r\n", "Content-Length: ", "content-length:+", "Host: ", "Origin: ", "127.0.0.1:23331", "[::1]",
    "{", "}", "[", "]", "\"", ":", ",", "\\u0000", "\\ud800", "null", "true", "1e999", "-0", "18446744073709551616",
    "\"method\"", "\"params\"", "\"id\"", "\"query\"", "\"open_api.set\"", "\"port\"", "\xEF\xBB\xBF", "\xE3\x80\x80",
    "\xFF", "\xC0\xAF", "POST /rpc HTTP/1.1", "GET /health?x", "OPTIONS * ", "\t", " ", "?"};

// Applies 1 to 8 random edits. pos may equal the size, so insertions can append; on an empty
// string it is 0. Case 0 overwrites a byte and case 1 inserts a token. Case 2 deletes up to 8
// bytes and case 3 duplicates up to 16 bytes in place. Case 4 inserts a run of up to 300 copies of
// '[', '{', '"' or 'a', which produces deep nesting. The default inserts one random ASCII byte.
std::string mutate(std::string s, std::mt19937_64& rng) {
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0: if (!s.empty() && pos < s.size()) s[pos] = static_cast<char>(rng()); break;
      case 1: s.insert(pos, kTokens[rng() % kTokens.size()]); break;
      case 2: if (pos < s.size()) s.erase(pos, 1 + rng() % 8); break;
      case 3: if (pos < s.size()) s.insert(pos, s.substr(pos, 1 + rng() % 16)); break;
      case 4: s.insert(pos, std::string(1 + rng() % 300, "[{\"a"[rng() % 4])); break;
      default: s.insert(pos, 1, static_cast<char>(rng() % 128)); break;
    }
  }
  return s;
}

// load returns a non-null dummy handle. query returns a fixed one-candidate reply, or null when
// the text starts with 'x', so both the success and the failure path of a query are reached.
// strdup's memory is released by free_string with free.
TarnelEngine* load(const char*) noexcept { return reinterpret_cast<TarnelEngine*>(1); }
char* query(TarnelEngine*, const char* p) noexcept { return p[0] == 'x' ? nullptr : strdup("[{\"word\":\"你\",\"weight\":1}]"); }
void free_string(char* s) noexcept { free(s); }
void free_engine(TarnelEngine*) noexcept {}

// Every host callback returns a fixed success, so the parsers are what run. The open_api load and
// save pass through the member file, and start records the port in state. The lambdas capture
// this, so a FuzzHost must not be copied or moved after construction.
struct FuzzHost {
  OpenApiState state;
  OpenApiConfig file;
  RpcHost host;
  explicit FuzzHost(RpcTransport t) {
    host.transport = t;
    host.tsf_version = [] { return std::string("v"); };
    host.probe_tip_status = [] { return Result<TipStatus>::success(TipStatus{"{C}", true, false}); };
    host.set_profile_enabled = [](std::uint32_t) { return Status::success(); };
    host.do_register = [](const std::string&) { return Result<std::uint32_t>::success(32); };
    host.do_unregister = [] { return Result<Unregistration>::success({}); };
    host.default_dll_path = [] { return std::string("C:\\p\\x.dll"); };
    host.default_db_path = [] { return std::string("C:\\p\\ciku.db"); };
    // Existence depends on the parity of the path length, so both answers occur.
    host.local_file_exists = [](const std::string& p) { return p.size() % 2 == 0; };
    host.bridge = BridgeFunctions{load, query, nullptr, nullptr, free_string, free_engine};
    host.open_api.load = [this] { return file; };
    host.open_api.save = [this](const OpenApiConfig& c) {
      file = c;
      return Status::success();
    };
    host.open_api.config_path = [] { return std::string("C:\\c.json"); };
    host.open_api.start = [this](const std::string&, std::uint16_t p) {
      set_open_api_state(state, true, p);
      return Status::success();
    };
    host.open_api.state = &state;
  }
};

// Whatever the input, the reply must parse as JSON, carry an id, begin with either a result or an
// error object with a code, and contain no newline, so it fits on one line.
void check_reply(const std::string& reply, const std::string& input) {
  const auto doc = nlohmann::json::parse(reply, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << input << " -> " << reply;
  ASSERT_TRUE(doc.contains("id")) << reply;
  ASSERT_TRUE(reply.rfind("{\"result\":", 0) == 0 || reply.rfind("{\"error\":{\"code\":", 0) == 0) << reply;
  ASSERT_EQ(reply.find('\n'), std::string::npos);
}

TEST(Fuzz, JsonRpcHandlerAndConfigReader) {
  const std::vector<std::string> seeds = {
      R"({"method":"version","id":1})",
      R"(["query",{"pinyin":"nihao","db_path":"C:\\a.db"},"x"])",
      R"({"method":"open_api.set","params":{"enabled":true,"port":8080},"id":{"a":[1,2]}})",
      R"({"method":"register","params":{"dll_path":"C:\\x.dll"},"id":null,"jsonrpc":"2.0"})",
      R"({"method":"open_api.get"})",
      "{\n  \"enabled\": true,\n  \"port\": 23331,\n  \"bind\": \"127.0.0.1\"\n}",
  };
  // Every input goes through both transports. The fixed seed makes the input sequence repeat from
  // run to run; only its length depends on the time allowed.
  FuzzHost stdio(RpcTransport::Stdio), http(RpcTransport::Http);
  std::mt19937_64 rng(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
  long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int k = 0; k < 200; ++k, ++runs) {
      const std::string input = mutate(seeds[rng() % seeds.size()], rng);
      check_reply(handle_ipc_request(input, stdio.host), input);
      check_reply(handle_ipc_request(input, http.host), input);
      const OpenApiConfig c = parse_open_api_config(input);
      // Whatever the parser makes of the input, formatting it and parsing it again must keep the
      // enabled flag.
      ASSERT_EQ(parse_open_api_config(format_open_api_config(c)).enabled, c.enabled);
      // An ASSERT inside check_reply returns only from that helper, so the test checks
      // HasFatalFailure itself to stop after the first failure.
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("runs", std::to_string(runs));
  std::printf("json-rpc fuzz: %ld inputs\n", runs);
}

TEST(Fuzz, HttpRequestReaderAndRoutes) {
  const std::vector<std::string> seeds = {
      "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:23331\r\nContent-Length: 27\r\n\r\n{\"method\":\"version\",\"id\":1}",
      "GET /health?x=1 HTTP/1.1\r\nHost: localhost:23331\r\n\r\n",
      "GET /status HTTP/1.1\r\nOrigin: http://example.com\r\n\r\n",
      "OPTIONS /x HTTP/1.1\r\nHost: [::1]:23331\r\n\r\n",
      "   \r\n\r\n",
  };
  FuzzHost host(RpcTransport::Http);
  std::mt19937_64 rng(777);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
  long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int k = 0; k < 200; ++k, ++runs) {
      const std::string input = mutate(seeds[rng() % seeds.size()], rng);
      // Random packet boundaries through a scripted connection.
      std::size_t pos = 0;
      std::string sent;
      // The read callback hands out 1 to 64 bytes per call, and 0 once the input is used up, so
      // the reader sees random packet boundaries and then end of stream.
      HttpConnectionIo io{[&](char* buf, std::size_t cap, std::uint32_t) -> Result<std::size_t> {
                            const std::size_t n = std::min({cap, input.size() - pos, 1 + static_cast<std::size_t>(rng() % 64)});
                            std::copy_n(input.data() + pos, n, buf);
                            pos += n;
                            return Result<std::size_t>::success(n);
                          },
                          [&](std::string_view t) {
                            sent += t;
                            return Status::success();
                          }};
      const Status s = serve_http_exchange(io, 23331, host.host);
      // If anything was sent, it must be an HTTP/1.1 response whose Content-Length equals the
      // number of bytes after the blank line. If nothing was sent, the exchange must have reported
      // failure.
      if (!sent.empty()) {
        ASSERT_EQ(sent.rfind("HTTP/1.1 ", 0), 0u) << input;
        const auto head_end = sent.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos);
        const auto len_at = sent.find("Content-Length: ");
        ASSERT_EQ(std::stoul(sent.substr(len_at + 16)), sent.size() - head_end - 4) << sent;
      } else {
        ASSERT_FALSE(s.ok()) << input;
      }
      // The whole input is also parsed at once. refusal_reason gets a random port and its answer
      // is discarded; only completing the call counts. The parsed body may be at most three times
      // the input's size.
      if (auto req = parse_http_request(input)) {
        (void)refusal_reason(*req, static_cast<std::uint16_t>(rng()));
        ASSERT_LE(req->body.size(), input.size() * 3);
      }
    }
  }
  std::printf("http fuzz: %ld inputs\n", runs);
}

}  // namespace
}  // namespace tarnel
