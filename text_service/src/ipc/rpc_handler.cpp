/*
 * Turns one JSON-RPC request text into one reply text. handle_ipc_request parses it, run_method
 * picks a method function by name, and the returned Reply becomes either a result or an error
 * line. Every outside effect goes through the RpcHost passed in, so the same code serves standard
 * input and HTTP, and the host's transport decides whether caller-chosen paths are honored.
 * open_api_get and open_api_set read and change the Open API file and its running service through
 * OpenApiControl.
 */
#include "ipc/rpc_handler.h"

#include "common/strict_json.h"
#include "common/utf8.h"
#include "ipc/ipc_request.h"

namespace tarnel {
namespace {

using json = nlohmann::json;

// Standard JSON-RPC codes for unreadable requests, unknown methods and bad params; -32000 is the
// code used whenever a method's own work fails.
constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kOperationFailed = -32000;

// A method's outcome: its result, or an error code and message.
struct Reply {
  // code 0 marks success: handle_ipc_request sends an error reply for any nonzero code, so every
  // error code used here must be nonzero.
  json result;
  int code = 0;
  std::string message;
  static Reply ok(json r) { return {std::move(r), 0, {}}; }
  static Reply error(int code, std::string message) { return {json(), code, std::move(message)}; }
};

// params.name when params is an object and the member is a string.
std::optional<std::string> string_param(const json& params, const char* name) {
  // Any other params shape, a missing member, or a non-string value such as a number or null all
  // count as absent.
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find(name);
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string nul_description(std::size_t position) {
  return "nul byte found in provided data at position: " + std::to_string(position);
}

// A caller-chosen path as the transport allows it: none over HTTP (the
// program's default is used), and only a local file that exists over stdin.
enum class PathVerdict { UseDefault, Use, Refuse };
// Over stdio a path is used only if it has no nul byte, starts with a drive letter and names an
// existing local file. For example, an existing "C:\a.db" gives Use, "\\host\x" gives Refuse, and
// no path gives UseDefault. Over HTTP even a given path falls back to the default.
PathVerdict caller_path(const RpcHost& host, const std::optional<std::string>& path) {
  if (!path || host.transport == RpcTransport::Http) return PathVerdict::UseDefault;
  if (find_nul(*path)) return PathVerdict::Refuse;
  return is_drive_absolute_path(*path) && host.local_file_exists(*path) ? PathVerdict::Use : PathVerdict::Refuse;
}

constexpr const char* kNotALocalFile = "not an absolute path of an existing local file";

// tsf_version comes from the engine bridge, so it is passed through sanitize_utf8 before it goes
// into JSON.
Reply version(const RpcHost& host) {
  return Reply::ok({{"crate", "tarnelagent_ime"},
                    {"tsf_version", sanitize_utf8(host.tsf_version())},
                    {"version", kProgramVersion}});
}

Reply status(const RpcHost& host) {
  const auto probe = host.probe_tip_status();
  if (!probe.ok()) return Reply::error(kOperationFailed, "status failed: " + probe.error());
  return Reply::ok({{"clsid", probe->clsid},
                    {"clsid_key_exists", probe->clsid_key_exists},
                    {"pid", host.pid},
                    {"tip_key_exists", probe->tip_key_exists},
                    {"version", kProgramVersion}});
}

Reply query(const RpcHost& host, const json& params) {
  const auto pinyin = string_param(params, "pinyin");
  if (!pinyin) return Reply::error(kInvalidParams, "missing params.pinyin");
  const auto given_db = string_param(params, "db_path");
  // Over stdio a nul in a given db_path is reported with its exact byte position; caller_path
  // would only refuse it as not a local file. Over HTTP the given path is ignored, so it is not
  // checked here.
  if (given_db && host.transport == RpcTransport::Stdio)
    if (const auto nul = find_nul(*given_db)) return Reply::error(kInvalidParams, "bad db_path: " + nul_description(*nul));
  const PathVerdict verdict = caller_path(host, given_db);
  if (verdict == PathVerdict::Refuse) return Reply::error(kInvalidParams, std::string("bad db_path: ") + kNotALocalFile);
  const std::string db = verdict == PathVerdict::Use ? *given_db : host.default_db_path();
  // Checks the path actually chosen, which may be the host's default, because it is handed on as a
  // C string where a nul would cut it short.
  if (const auto nul = find_nul(db)) return Reply::error(kInvalidParams, "bad db_path: " + nul_description(*nul));
  if (const auto nul = find_nul(*pinyin)) return Reply::error(kInvalidParams, "bad pinyin: " + nul_description(*nul));
  if (pinyin->size() > kMaxPinyinBytes)
    return Reply::error(kInvalidParams, "bad pinyin: longer than " + std::to_string(kMaxPinyinBytes) + " bytes");

  const BridgeFunctions& b = host.bridge;
  // The engine is loaded for this one request and is freed on every path below once it has loaded.
  TarnelEngine* engine = b.load_engine(db.c_str());
  if (!engine) return Reply::error(kOperationFailed, "load engine failed");
  char* text = b.query(engine, pinyin->c_str());
  if (!text) {
    b.free_engine(engine);
    return Reply::error(kOperationFailed, "query returned null");
  }
  // The engine's string is copied before free_string releases it; only the copy is read
  // afterwards.
  const std::string copy = sanitize_utf8(text);
  b.free_string(text);
  b.free_engine(engine);
  // Engine text that is not strict JSON gives an empty candidate list rather than an error reply.
  auto candidates = parse_strict_json(copy, {});
  return Reply::ok({{"candidates", candidates.ok() ? std::move(candidates.value()) : json::array()},
                    {"pinyin", *pinyin}});
}

Reply register_method(const RpcHost& host, const json& params) {
  const auto given = string_param(params, "dll_path");
  const PathVerdict verdict = caller_path(host, given);
  if (verdict == PathVerdict::Refuse)
    return Reply::error(kOperationFailed, std::string("register failed: dll_path ") + kNotALocalFile);
  // Over HTTP, or when no dll_path is given, the library beside the program is registered.
  const std::string dll = verdict == PathVerdict::Use ? *given : host.default_dll_path();
  const auto written = host.do_register(dll);
  if (!written.ok()) return Reply::error(kOperationFailed, "register failed: " + written.error());
  return Reply::ok({{"dll_path", dll}, {"entries_written", written.value()}, {"status", "registered"}});
}

Reply unregister_method(const RpcHost& host) {
  const Result<Unregistration> done = host.do_unregister();
  if (!done.ok()) return Reply::error(kOperationFailed, "unregister failed: " + done.error());
  json reply = {{"status", "unregistered"}};
  // Keys of another program under the same class id stay, and the reply says which.
  if (!done->kept.empty()) reply["left"] = done->kept;
  return Reply::ok(std::move(reply));
}

// value is 1 for enable and 0 for disable; it is passed on as given and echoed back as
// enable_dword.
Reply switch_profile(const RpcHost& host, std::uint32_t value) {
  const Status s = host.set_profile_enabled(value);
  const char* word = value ? "enable" : "disable";
  if (!s.ok()) return Reply::error(kOperationFailed, std::string(word) + " failed: " + s.error());
  return Reply::ok({{"enable_dword", value}, {"status", value ? "enabled" : "disabled"}});
}

// Names must match exactly and case-sensitively; anything else, including an empty method, gets
// -32601.
Reply run_method(const RpcHost& host, const IpcRequest& req) {
  const std::string& m = req.method;
  if (m == "version") return version(host);
  if (m == "status") return status(host);
  if (m == "query") return query(host, req.params);
  if (m == "register") return register_method(host, req.params);
  if (m == "unregister") return unregister_method(host);
  if (m == "enable") return switch_profile(host, 1);
  if (m == "disable") return switch_profile(host, 0);
  if (m == "open_api.get") return Reply::ok(open_api_get(host.open_api));
  if (m == "open_api.set") {
    auto r = open_api_set(host.open_api, req.params);
    if (!r.ok()) return Reply::error(kOperationFailed, "open_api.set failed: " + r.error());
    return Reply::ok(std::move(r.value()));
  }
  return Reply::error(kMethodNotFound, "method not found: " + m);
}

}  // namespace

// Only the first three characters are checked: "C:\" and "z:/x" pass, while "C:" (too short),
// "C:x" and "\\server\share" fail.
bool is_drive_absolute_path(std::string_view path) {
  if (path.size() < 3) return false;
  const char d = path[0];
  const bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
  return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

json open_api_get(const OpenApiControl& api) {
  const OpenApiConfig c = api.load();
  // listening and the active port come from the shared service state, so they describe the running
  // service, which can differ from the saved config.
  const bool listening = api.state->listening.load();
  const auto port = read_active_port(*api.state);
  return {{"active_port", port ? json(*port) : json()},
          {"bind", c.bind},
          {"config_path", api.config_path()},
          {"enabled", c.enabled},
          {"listening", listening},
          {"port", c.port}};
}

// Members of the wrong type are ignored rather than refused: "port": -1, "port": "8080" and
// "enabled": 1 all leave the loaded values. A port of 0 or above 65535 fails before anything is
// saved.
Result<json> open_api_set(const OpenApiControl& api, const json& params) {
  OpenApiConfig c = api.load();
  if (params.is_object()) {
    if (const auto e = params.find("enabled"); e != params.end() && e->is_boolean()) c.enabled = e->get<bool>();
    if (const auto p = params.find("port"); p != params.end() && p->is_number_unsigned()) {
      const auto n = p->get<std::uint64_t>();
      if (n == 0 || n > 65535) return Result<json>::failure("port out of range");
      c.port = static_cast<std::uint16_t>(n);
    }
  }
  // The bind address is always reset to loopback, whatever the file held.
  c.bind = std::string(kLoopbackBind);
  const Status saved = api.save(c);
  if (!saved.ok()) return Result<json>::failure(saved.error());
  const bool listening = api.state->listening.load();
  // The service is started only when it is not already listening, and stopping only sets the stop
  // flag, so the returned listening may still be true right after a disable.
  if (c.enabled && !listening) {
    const Status started = api.start(std::string(kLoopbackBind), served_port(c));
    if (!started.ok()) return Result<json>::failure(started.error());
  } else if (!c.enabled && listening) {
    api.state->stop.store(true);
  }
  return Result<json>::success(open_api_get(api));
}

std::string handle_ipc_request(std::string_view text, const RpcHost& host) {
  const auto req = parse_ipc_request(text);
  // A request that does not parse gets a null id, since no id could be read from it.
  if (!req.ok()) return rpc_error(json(), kParseError, "parse error: " + req.error());
  const Reply r = run_method(host, req.value());
  return r.code ? rpc_error(req->id, r.code, r.message) : rpc_result(req->id, r.result);
}

}  // namespace tarnel
