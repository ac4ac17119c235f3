/*
 * Maps one request to one HTTP response: bodies posted to /rpc go to handle_ipc_request, while GET
 * /, /health and /status build JSON documents from the host's live Open API state and saved
 * configuration. Every JSON document is written compactly under the same content type. Methods are
 * upper-cased before comparison but paths must match exactly, so a path differing in any byte,
 * such as a trailing slash, falls through to 404.
 */
#include "ipc/http_routes.h"

#include <nlohmann/json.hpp>

#include "common/strict_json.h"
#include "common/unicode_text.h"

namespace tarnel {
namespace {

using json = nlohmann::json;

HttpResponse json_response(std::uint16_t status, const json& body) {
  return HttpResponse{status, "application/json; charset=utf-8", compact_json(body)};
}

json index_document() {
  return {{"bind", "127.0.0.1 only"},
          {"docs", "POST /rpc with JSON-RPC body (methods: version/status/register/unregister/enable/disable/query/"
                   "open_api.get/open_api.set)"},
          {"endpoints", {"GET /health", "GET /status", "POST /rpc"}},
          {"purpose", "Local Open API for AI agents to help customize a personalized IME on this machine. Default "
                      "off; enable with: tarnel_tsfsvc --open-api-config enable"},
          {"purpose_zh", "供本机 AI Agent 定制个性化输入法；默认关闭；开启：tarnel_tsfsvc --open-api-config enable"},
          {"service", "tarnel-ime-open-api"},
          {"version", kProgramVersion}};
}

// An absent port becomes JSON null, so the "port" and "active_port" keys are present either way.
json optional_port(const std::optional<std::uint16_t>& port) { return port ? json(*port) : json(); }

json health_document(const RpcHost& host) {
  // Reads only live state, not the saved configuration, so it answers the same whether or not the
  // service is enabled.
  OpenApiState& state = *host.open_api.state;
  return {{"listening", state.listening.load()},
          {"ok", true},
          {"pid", host.pid},
          {"port", optional_port(read_active_port(state))},
          {"version", kProgramVersion}};
}

json status_document(const RpcHost& host) {
  const OpenApiConfig config = host.open_api.load();
  const auto probe = host.probe_tip_status();
  OpenApiState& state = *host.open_api.state;
  json tip;
  // When the probe fails, tip stays a default json value, which serializes as null, so "tip" is
  // null rather than missing.
  if (probe.ok())
    tip = {{"clsid", probe->clsid}, {"clsid_key_exists", probe->clsid_key_exists}, {"tip_key_exists", probe->tip_key_exists}};
  // Configured values (bind, enabled, port) sit beside live ones (active_port, listening), so a
  // client can see, for example, enabled true while listening is false.
  return {{"open_api", {{"active_port", optional_port(read_active_port(state))},
                        {"bind", config.bind},
                        {"config_path", host.open_api.config_path()},
                        {"enabled", config.enabled},
                        {"listening", state.listening.load()},
                        {"port", config.port}}},
          {"pid", host.pid},
          {"tip", tip},
          {"version", kProgramVersion}};
}

// Only bytes a to z change; every other byte, UTF-8 included, passes through, so "post" becomes
// "POST" and no non-ASCII letter can turn into an ASCII one.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

HttpResponse route_http_request(std::string_view method, std::string_view path, std::string_view body,
                                const RpcHost& host) {
  const std::string m = ascii_upper(method);
  if (m == "POST" && path == "/rpc") {
    // A body of nothing but Unicode whitespace counts as empty and gets a 400 carrying JSON-RPC
    // code -32700, without reaching the handler.
    const std::string_view text = trim_unicode_space(body);
    if (text.empty()) return json_response(400, {{"error", {{"code", -32700}, {"message", "empty body"}}}});
    // Any non-empty body gets status 200, whatever text handle_ipc_request returns.
    return HttpResponse{200, "application/json; charset=utf-8", handle_ipc_request(text, host)};
  }
  if (m == "GET" && path == "/") return json_response(200, index_document());
  if (m == "GET" && path == "/health") return json_response(200, health_document(host));
  if (m == "GET" && path == "/status") return json_response(200, status_document(host));
  // OPTIONS on any path gets an empty 204, ahead of the 404 below.
  if (m == "OPTIONS") return HttpResponse{204, "text/plain", ""};
  // The requested path is echoed back in the 404 body.
  return json_response(404, {{"error", "not found"}, {"path", path}});
}

}  // namespace tarnel
