// The JSON-RPC handler over fake operations: the envelope, the parse rules, the
// nine methods with their errors, the transport's path rules and the Open API
// methods against a configuration in memory.
#include <gtest/gtest.h>

#include <map>

#include "ipc/ipc_request.h"
#include "ipc/rpc_handler.h"

namespace tarnel {
namespace {

// A bridge whose engine answers from a table and counts what is left open.
struct FakeEngineWorld {
  // Holds the database path that the last load received, so the tests can see whether the handler
  // passed on the caller's db_path or the host's default.
  std::string last_db;
  // The text that fake_query hands back; QueryStepsAndFailures swaps it for text that is not JSON
  // to check that the handler then answers with an empty candidate list.
  std::string reply = R"([{"word":"你好","weight":9}])";
  // Either flag makes the matching fake return nullptr, to drive the "load engine failed" and
  // "query returned null" replies.
  bool load_fails = false, query_null = false;
  // Each count goes up when a fake hands out an engine or a string and down when it is freed. A
  // final value of zero means every engine and string the handler got back was released, failure
  // paths included.
  int open_engines = 0, open_strings = 0;
};
// A global, because the bridge takes plain function pointers with no context argument. SetUp
// resets it so that no test inherits another's flags or counts.
FakeEngineWorld g_world;

// Records the path before the failure check, so a failed load still shows which database was asked
// for. An engine is counted only on success.
TarnelEngine* fake_load(const char* db) noexcept {
  g_world.last_db = db;
  if (g_world.load_fails) return nullptr;
  ++g_world.open_engines;
  // The handle is the world's own address. No fake ever dereferences it; it only has to be
  // non-null.
  return reinterpret_cast<TarnelEngine*>(&g_world);
}
char* fake_query(TarnelEngine*, const char*) noexcept {
  // Returning null here skips the count, so a null reply leaves open_strings unchanged.
  if (g_world.query_null) return nullptr;
  ++g_world.open_strings;
  // Hands back a malloc'd copy, so that fake_free_string can release it with free like any string
  // from the bridge.
  return strdup(g_world.reply.c_str());
}
// The counterpart of fake_query: it lowers the count and frees with free, matching the strdup
// there.
void fake_free_string(char* s) noexcept {
  --g_world.open_strings;
  free(s);
}
// Nothing is allocated for an engine, so freeing it only lowers the count.
void fake_free_engine(TarnelEngine*) noexcept { --g_world.open_engines; }

// Binds every RpcHost hook to a member, so a test scripts a failure by setting one string and
// reads back what was written from the vectors.
struct Fixture : ::testing::Test {
  OpenApiState state;
  // load returns this config, or a default-built OpenApiConfig while it is empty. save overwrites
  // it only when save_error is empty.
  std::optional<OpenApiConfig> file;  // none: no file
  // A non-empty value makes open_api.save or open_api.start fail with exactly that text, which
  // then shows up after "open_api.set failed: ".
  std::string save_error, start_error;
  // One bind/port pair per successful start, so a test can tell whether open_api.set started a
  // listener, and on which port.
  std::vector<std::pair<std::string, std::uint16_t>> starts;
  std::vector<std::string> registered;
  // The values passed to set_profile_enabled, in call order: 1 for enable, 0 for disable.
  std::vector<std::uint32_t> enable_writes;
  // probe_error fails both the status probe and set_profile_enabled, so one string breaks status,
  // enable and disable together.
  std::string probe_error, register_error;
  RpcHost host;

  void SetUp() override {
    // Resets the global bridge state, which outlives each test.
    g_world = FakeEngineWorld{};
    host.pid = 4242;
    host.tsf_version = [] { return std::string("tarnelagent_ime 0.2.0 (T3 + ffi bridge to tarnel_ime.dll)"); };
    host.probe_tip_status = [this]() -> Result<TipStatus> {
      if (!probe_error.empty()) return Result<TipStatus>::failure(probe_error);
      // Fields in order: class id, TIP key present (true), class key present (false). The status
      // reply shows them as tip_key_exists true and clsid_key_exists false.
      return Result<TipStatus>::success(TipStatus{"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}", true, false});
    };
    host.set_profile_enabled = [this](std::uint32_t v) {
      enable_writes.push_back(v);
      return probe_error.empty() ? Status::success() : Status::failure(probe_error);
    };
    host.do_register = [this](const std::string& p) -> Result<std::uint32_t> {
      if (!register_error.empty()) return Result<std::uint32_t>::failure(register_error);
      registered.push_back(p);
      // Every successful registration reports 32 entries, which the replies echo as
      // entries_written.
      return Result<std::uint32_t>::success(32);
    };
    // An empty list of keys left behind, so the unregister reply carries no "left" member.
    host.do_unregister = [] { return Result<Unregistration>::success({}); };
    host.default_dll_path = [] { return std::string(R"(C:\prog\tarnel_ime_tsf.dll)"); };
    host.default_db_path = [] { return std::string(R"(C:\L\ciku.db)"); };
    // Only these two paths count as existing local files. Every other path a caller sends,
    // including UNC and drive paths, is treated as missing.
    host.local_file_exists = [](const std::string& p) { return p == R"(C:\mine\ciku.db)" || p == R"(C:\mine\x.dll)"; };
    // Slots in the order load, query, sentence, learn, free string, free engine; sentence and
    // learn are left null.
    host.bridge = BridgeFunctions{fake_load, fake_query, nullptr, nullptr, fake_free_string, fake_free_engine};
    host.open_api.load = [this] { return file.value_or(OpenApiConfig{}); };
    host.open_api.save = [this](const OpenApiConfig& c) {
      if (!save_error.empty()) return Status::failure(save_error);
      file = c;
      return Status::success();
    };
    host.open_api.config_path = [] { return std::string(R"(C:\L\Tarnel\IME\open_api.json)"); };
    // Stands in for a listener coming up: it records the request and marks the shared state as
    // listening on that port, which open_api.get then reports as active_port.
    host.open_api.start = [this](const std::string& bind, std::uint16_t port) {
      if (!start_error.empty()) return Status::failure(start_error);
      starts.emplace_back(bind, port);
      set_open_api_state(state, true, port);
      return Status::success();
    };
    // The handler reads listening and active_port from this shared state and sets its stop flag
    // when the API is disabled.
    host.open_api.state = &state;
  }
  // One request text in, one reply text out, through the same entry point the transports use.
  std::string call(std::string_view text) { return handle_ipc_request(text, host); }
};

using RpcHandler = Fixture;

// A request without "jsonrpc" still gets a full reply, and the version result carries tsf_version
// straight from the host hook.
TEST_F(RpcHandler, EnvelopeAndIdEcho) {
  EXPECT_EQ(call(R"({"method":"version","id":1})"),
            R"j({"result":{"crate":"tarnelagent_ime","tsf_version":"tarnelagent_ime 0.2.0 (T3 + ffi bridge to tarnel_ime.dll)","version":"0.7.0"},"id":1})j");
  struct Case {
    std::string request, id;
  };
  // Each case pairs a request with the id text expected at the end of the reply. The array form is
  // [method, params, id]. An absent id becomes null. An object id comes back with its keys sorted,
  // so {"z":1,"a":[true]} turns into {"a":[true],"z":1}. Trailing CR, LF, space and tab are
  // accepted.
  const std::vector<Case> cases = {
      {R"(["version", null, 7])", "7"},
      {R"({"method":"version"})", "null"},
      {R"({"method":"version","id":null})", "null"},
      {R"({"jsonrpc":"2.0","method":"version","id":"a"})", R"("a")"},
      {R"({"method":"version","id":{"z":1,"a":[true]}})", R"({"a":[true],"z":1})"},
      {"{\"method\":\"version\",\"id\":\"你\"}\r\n \t", R"("你")"},
  };
  for (const auto& c : cases) {
    const std::string reply = call(c.request);
    // rfind(prefix, 0) == 0 is a starts-with test: the reply must begin with the result member.
    EXPECT_EQ(reply.rfind(R"({"result":{"crate")", 0), 0u) << c.request;
    EXPECT_TRUE(reply.ends_with(",\"id\":" + c.id + "}")) << c.request << " -> " << reply;
    // The reply never echoes a "jsonrpc" member, even when the request sent one.
    EXPECT_EQ(reply.find("jsonrpc"), std::string::npos);
  }
}

// Every one of these inputs gets code -32700 and id null, even when the text held a readable id,
// because no document was accepted.
TEST_F(RpcHandler, UnreadableRequestsAreParseErrorsWithNullId) {
  // 128 nested arrays, refused for depth.
  std::string deep(128, '[');
  deep += std::string(128, ']');
  // A three-element request whose params slot holds 125 nested arrays. It stays under the depth
  // limit and must be answered.
  std::string shallow = "[\"version\",";
  shallow += std::string(125, '[') + std::string(125, ']') + ",1]";
  // Refused: empty or blank text, a bare number, arrays of one, two or four elements, a duplicated
  // key, text after the object, two objects, no method, a numeric method, and a leading byte-order
  // mark.
  for (const std::string& bad :
       {std::string(""), std::string("  "), std::string("5"), std::string(R"(["version"])"),
        std::string(R"(["version", null])"), std::string(R"(["version", null, 1, 2])"),
        std::string(R"({"method":"status","method":"version"})"), std::string(R"({"method":"version","id":1} x)"),
        std::string(R"({"method":"version","id":1}{"method":"version","id":2})"), std::string(R"({"id":1})"),
        std::string(R"({"method":5,"id":1})"), std::string("\xEF\xBB\xBF{\"method\":\"version\"}"), deep,
        // Text after a NUL byte is text after the document, not the end of the input.
        std::string("{\"method\":\"version\",\"id\":1}\0junk", 33), std::string("{\"method\":\"version\"}\0", 21)}) {
    const std::string reply = call(bad);
    EXPECT_EQ(reply.rfind(R"({"error":{"code":-32700,"message":"parse error: )", 0), 0u) << bad << " -> " << reply;
    EXPECT_TRUE(reply.ends_with(R"(},"id":null})")) << reply;
  }
  // The nesting just under the limit parses and reaches the version method.
  EXPECT_EQ(call(shallow).rfind(R"({"result")", 0), 0u) << "127 levels are allowed";
}

TEST_F(RpcHandler, UnknownMethods) {
  // Method names are matched case-sensitively: "Version" is not "version".
  EXPECT_EQ(call(R"({"method":"Version","id":2})"),
            R"({"error":{"code":-32601,"message":"method not found: Version"},"id":2})");
  // An empty method string is a method-not-found error, -32601 with the id kept, not a parse
  // error.
  EXPECT_EQ(call(R"({"method":"","id":2})"), R"({"error":{"code":-32601,"message":"method not found: "},"id":2})");
}

// Registration methods map onto the host hooks. Failures come back as -32000 with "<method>
// failed: " before the hook's text.
TEST_F(RpcHandler, RegistrationMethods) {
  EXPECT_EQ(call(R"({"method":"status","id":1})"),
            R"({"result":{"clsid":"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}","clsid_key_exists":false,"pid":4242,"tip_key_exists":true,"version":"0.7.0"},"id":1})");
  EXPECT_EQ(call(R"({"method":"enable","id":1})"), R"({"result":{"enable_dword":1,"status":"enabled"},"id":1})");
  EXPECT_EQ(call(R"({"method":"disable","id":1})"), R"({"result":{"enable_dword":0,"status":"disabled"},"id":1})");
  // enable and disable wrote 1 and then 0, in call order, through set_profile_enabled.
  EXPECT_EQ(enable_writes, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(call(R"({"method":"unregister","id":1})"), R"({"result":{"status":"unregistered"},"id":1})");
  // From here unregister reports one key left in place, which the reply lists under "left".
  host.do_unregister = [] { return Result<Unregistration>::success({{"HKLM\\X: the class id belongs to another DLL (o.dll)"}}); };
  EXPECT_EQ(call(R"({"method":"unregister","id":1})"),
            R"j({"result":{"left":["HKLM\\X: the class id belongs to another DLL (o.dll)"],"status":"unregistered"},"id":1})j");
  // No params: the host's default DLL path is registered and echoed back.
  EXPECT_EQ(call(R"({"method":"register","id":1})"),
            R"({"result":{"dll_path":"C:\\prog\\tarnel_ime_tsf.dll","entries_written":32,"status":"registered"},"id":1})");
  // Breaks the probe and set_profile_enabled together, so both status and disable fail below.
  probe_error = "RegOpenCurrentUser(KEY_READ) 失败: WIN32_ERROR(5)";
  EXPECT_EQ(call(R"({"method":"status","id":1})"),
            R"j({"error":{"code":-32000,"message":"status failed: RegOpenCurrentUser(KEY_READ) 失败: WIN32_ERROR(5)"},"id":1})j");
  // A request without an id still gets the failure text, with id null.
  EXPECT_EQ(call(R"({"method":"disable"})").rfind(R"({"error":{"code":-32000,"message":"disable failed: RegOpen)", 0), 0u);
  // The register hook fails before it records a path, so registered is unchanged by this call.
  register_error = "boom";
  EXPECT_EQ(call(R"({"method":"register","id":1})"), R"({"error":{"code":-32000,"message":"register failed: boom"},"id":1})");
}

// On standard input a caller's path is used only if it is absolute, local and exists. Over HTTP
// any caller's path is dropped for the host default.
TEST_F(RpcHandler, CallerChosenPathsFollowTheTransport) {
  // Standard input: only an absolute, existing, local file.
  call(R"({"method":"register","params":{"dll_path":"C:\\mine\\x.dll"}})");
  // Empty, relative, UNC and missing paths all give the same refusal. Each is written inside a
  // JSON string, so the doubled backslashes are JSON escapes.
  for (const char* bad : {"", "x.dll", R"(\\\\evil\\share\\x.dll)", R"(C:\\nowhere\\x.dll)"}) {
    const std::string reply = call(std::string(R"({"method":"register","params":{"dll_path":")") + bad + "\"},\"id\":1}");
    EXPECT_EQ(reply, R"({"error":{"code":-32000,"message":"register failed: dll_path not an absolute path of an existing local file"},"id":1})")
        << bad;
  }
  // For query, a bad db_path is invalid params (-32602), while register reports its path refusal
  // as a failure (-32000).
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"ni","db_path":"\\\\evil\\s\\c.db"},"id":1})"),
            R"({"error":{"code":-32602,"message":"bad db_path: not an absolute path of an existing local file"},"id":1})");
  // An accepted db_path reaches the engine load unchanged.
  call(R"({"method":"query","params":{"pinyin":"ni","db_path":"C:\\mine\\ciku.db"}})");
  EXPECT_EQ(g_world.last_db, R"(C:\mine\ciku.db)");

  // HTTP: the parameters are ignored and the program's own defaults used.
  host.transport = RpcTransport::Http;
  // The UNC path is ignored rather than refused: registration succeeds with the default library.
  EXPECT_EQ(call(R"({"method":"register","params":{"dll_path":"\\\\evil\\share\\x.dll"},"id":1})"),
            R"({"result":{"dll_path":"C:\\prog\\tarnel_ime_tsf.dll","entries_written":32,"status":"registered"},"id":1})");
  call(R"({"method":"query","params":{"pinyin":"ni","db_path":"C:\\mine\\ciku.db"}})");
  // Over HTTP the caller's existing database is ignored too; the default is loaded.
  EXPECT_EQ(g_world.last_db, R"(C:\L\ciku.db)");
  // Exactly two registrations happened: the accepted standard-input path and the HTTP default. No
  // refused path reached do_register.
  EXPECT_EQ(registered, (std::vector<std::string>{R"(C:\mine\x.dll)", R"(C:\prog\tarnel_ime_tsf.dll)"}));
}

// Query loads the engine, asks for candidates, frees the string and the engine, and echoes the
// pinyin beside the parsed candidates.
TEST_F(RpcHandler, QueryStepsAndFailures) {
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"nihao"},"id":3})"),
            R"({"result":{"candidates":[{"weight":9,"word":"你好"}],"pinyin":"nihao"},"id":3})");
  // Without db_path the host's default database is loaded.
  EXPECT_EQ(g_world.last_db, R"(C:\L\ciku.db)");
  // A non-string pinyin, array params and missing params all give the same -32602 text.
  for (const char* bad : {R"({"method":"query","params":{"pinyin":5},"id":3})", R"({"method":"query","params":[],"id":3})",
                          R"({"method":"query","id":3})"})
    EXPECT_EQ(call(bad), R"({"error":{"code":-32602,"message":"missing params.pinyin"},"id":3})") << bad;
  // The JSON escape decodes to a NUL at byte 2 ("ni" takes bytes 0 and 1), and NUL bytes are
  // refused.
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"ni\u0000hao"},"id":3})"),
            R"({"error":{"code":-32602,"message":"bad pinyin: nul byte found in provided data at position: 2"},"id":3})");
  // db_path gets the same NUL check: "C:" then NUL at byte 2.
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"ni","db_path":"C:\u0000"},"id":3})"),
            R"({"error":{"code":-32602,"message":"bad db_path: nul byte found in provided data at position: 2"},"id":3})");
  // A bound far above typed input keeps the engine's work per request small.
  const std::string longest(kMaxPinyinBytes, 'a');
  // Exactly kMaxPinyinBytes bytes are accepted.
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":")" + longest + "\"},\"id\":3}").rfind(R"({"result")", 0), 0u);
  // One byte more is refused with a message that names the limit.
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":")" + longest + "a\"},\"id\":3}"),
            R"({"error":{"code":-32602,"message":"bad pinyin: longer than 1000 bytes"},"id":3})");
  // An engine reply that is not JSON still gives a result, with an empty candidate list.
  g_world.reply = "not json";
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"ni"}})"),
            R"({"result":{"candidates":[],"pinyin":"ni"},"id":null})");
  // A null reply from the engine is a -32000 failure, not an empty list.
  g_world.query_null = true;
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"ni"}})"),
            R"({"error":{"code":-32000,"message":"query returned null"},"id":null})");
  // Load failure is reported before any query is attempted.
  g_world.load_fails = true;
  EXPECT_EQ(call(R"({"method":"query","params":{"pinyin":"ni"}})"),
            R"({"error":{"code":-32000,"message":"load engine failed"},"id":null})");
  // After success, bad JSON, a null reply and a failed load, every engine and every string handed
  // out has been freed.
  EXPECT_EQ(g_world.open_engines, 0);
  EXPECT_EQ(g_world.open_strings, 0);
}

// open_api.get and open_api.set share the in-memory file and the listener state. Every set answers
// with the same document that get returns.
TEST_F(RpcHandler, OpenApiGetAndSet) {
  // Before any file exists: defaults, not listening, and active_port null.
  EXPECT_EQ(call(R"({"method":"open_api.get","id":1})"),
            R"({"result":{"active_port":null,"bind":"127.0.0.1","config_path":"C:\\L\\Tarnel\\IME\\open_api.json","enabled":false,"listening":false,"port":23331},"id":1})");
  // Enabling with a port saves the file and starts a listener on that port, so the answer already
  // shows it listening on 8080.
  EXPECT_EQ(call(R"({"method":"open_api.set","params":{"enabled":true,"port":8080},"id":1})"),
            R"({"result":{"active_port":8080,"bind":"127.0.0.1","config_path":"C:\\L\\Tarnel\\IME\\open_api.json","enabled":true,"listening":true,"port":8080},"id":1})");
  EXPECT_EQ(starts.size(), 1u);
  // Enabled while listening: nothing started; a new port waits for the next start.
  call(R"({"method":"open_api.set","params":{"port":8081}})");
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(file->port, 8081);
  // Out of range: an error, and the file untouched.
  for (const char* port : {"0", "65536"})
    EXPECT_EQ(call(std::string(R"({"method":"open_api.set","params":{"port":)") + port + "}}"),
              R"({"error":{"code":-32000,"message":"open_api.set failed: port out of range"},"id":null})");
  EXPECT_EQ(file->port, 8081);
  // Ignored values still rewrite the file, with the loopback bind.
  file->bind = "0.0.0.0";
  // A negative port, a fraction, a port given as a string, an enabled given as a string, and array
  // params are all ignored. The file is still rewritten, keeping enabled and port 8081 and
  // resetting bind to 127.0.0.1.
  for (const char* params : {R"({"port":-1})", R"({"port":80.5})", R"({"port":"80"})", R"({"enabled":"yes"})", "[]"}) {
    call(std::string(R"({"method":"open_api.set","params":)") + params + "}");
    // OpenApiConfig's aggregate order is enabled, port, bind.
    EXPECT_EQ(*file, (OpenApiConfig{true, 8081, "127.0.0.1"})) << params;
  }
  // Disabling asks the listener to stop.
  call(R"({"method":"open_api.set","params":{"enabled":false}})");
  // Disabling sets the shared stop flag; the listener is expected to see it.
  EXPECT_TRUE(state.stop.load());
  save_error = "write C:\\x: denied";
  // A save failure is reported with the saver's text after "open_api.set failed: ".
  EXPECT_EQ(call(R"({"method":"open_api.set","params":{"enabled":true}})"),
            R"({"error":{"code":-32000,"message":"open_api.set failed: write C:\\x: denied"},"id":null})");
}

// A stored port of 0 is not served. Enabling starts the listener on 23331, and a start failure is
// reported.
TEST_F(RpcHandler, OpenApiSetStartsOnTheServedPortAndReportsStartFailures) {
  // Disabled, port 0, loopback bind, so that enabling must pick the port itself.
  file = OpenApiConfig{false, 0, "127.0.0.1"};
  call(R"({"method":"open_api.set","params":{"enabled":true}})");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], (std::pair<std::string, std::uint16_t>{"127.0.0.1", 23331}));
  // Marks the listener as stopped; otherwise the next set would see it running and would not call
  // start at all.
  set_open_api_state(state, false, std::nullopt);
  start_error = "bind 127.0.0.1:23331: in use";
  EXPECT_EQ(call(R"({"method":"open_api.set","params":{"enabled":true}})"),
            R"({"error":{"code":-32000,"message":"open_api.set failed: bind 127.0.0.1:23331: in use"},"id":null})");
}

// The reply builders are called directly: member order, null id, sorted result keys, and the path
// rule used for db_path and dll_path.
TEST(RpcReplies, EnvelopeMemberOrderAndFallback) {
  // A null id is written as JSON null, and the error member comes before id.
  EXPECT_EQ(rpc_error(nullptr, -32700, "x"), R"({"error":{"code":-32700,"message":"x"},"id":null})");
  // Keys inside the result are sorted, so a then b, whatever order they were built in.
  EXPECT_EQ(rpc_result(1, nlohmann::json{{"b", 1}, {"a", 2}}), R"({"result":{"a":2,"b":1},"id":1})");
  // The fixed reply used when serialising fails has a length of 63 bytes.
  EXPECT_EQ(kSerializeFailedReply.size(), 63u);
  // Lower-case drive letters and forward slashes count as drive-absolute.
  EXPECT_TRUE(is_drive_absolute_path("c:/x"));
  EXPECT_FALSE(is_drive_absolute_path(R"(\\?\C:\x)"));
  // "C:x" is drive-relative, so it is refused.
  EXPECT_FALSE(is_drive_absolute_path("C:x"));
}

}  // namespace
}  // namespace tarnel
