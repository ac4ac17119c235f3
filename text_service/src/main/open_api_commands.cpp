/*
 * Parses the operands of --open-api and --open-api-config. The first becomes a port to serve on;
 * the second becomes a change to the stored Open API configuration. Every port operand goes
 * through one strict decimal parser. The config subcommands load the stored configuration, change
 * one field, save it back and report the result. A failed save exits with 41, and usage errors
 * exit with 1.
 */
#include "main/open_api_commands.h"

#include <nlohmann/json.hpp>

#include "common/strict_json.h"
#include "common/utf8.h"

namespace tarnel {

std::optional<std::uint16_t> parse_port_operand(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // The limit is checked after each digit, so the running value never grows past 655359 and
    // cannot overflow. "65536" fails at its last digit, "+80" gives 80, and "", "+", "0" and "-1"
    // give nullopt.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

OpenApiPortChoice choose_open_api_port(const std::vector<std::string>& operands, const OpenApiConfig& config,
                                       const ConsoleOut& console) {
  // Starts from served_port(config). Operands are read in pairs, so a later "--port N" overrides
  // an earlier one, and a trailing "--port" without a number is a usage error.
  std::uint16_t port = served_port(config);
  for (std::size_t i = 0; i < operands.size(); i += 2) {
    if (operands[i] != "--port") {
      console.err("[open-api] 未知参数: " + operands[i]);
      return {std::nullopt, 1};
    }
    const auto p = i + 1 < operands.size() ? parse_port_operand(operands[i + 1]) : std::nullopt;
    if (!p) {
      console.err("[open-api] 用法: --open-api [--port N]");
      return {std::nullopt, 1};
    }
    port = *p;
  }
  return {port, 0};
}

namespace {

int save_or_fail(const OpenApiConfigStore& store, const OpenApiConfig& c, const ConsoleOut& console) {
  const Status s = save_open_api_config(store, c);
  if (s.ok()) return 0;
  console.err("[open-api-config] FAIL: " + s.error());
  return 41;
}

}  // namespace

int run_open_api_config(const std::vector<std::string>& operands, const OpenApiConfigStore& store,
                        const ConsoleOut& console) {
  const std::string sub = operands.empty() ? "show" : operands[0];
  // The path is sanitized because it is printed in the JSON and in the status lines. It is empty
  // when the store has no path.
  const std::string path = sanitize_utf8(store.path().value_or(std::string()));
  // An explicitly empty first operand also shows the configuration.
  if (sub == "show" || sub.empty()) {
    const OpenApiConfig c = load_open_api_config(store);
    // ordered_json keeps the keys in the order written here. The replace handler substitutes
    // invalid UTF-8 instead of throwing from dump.
    nlohmann::ordered_json doc = {{"bind", c.bind}, {"config_path", path}, {"enabled", c.enabled}, {"port", c.port}};
    console.out(doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
  }
  if (sub == "enable" || sub == "disable") {
    OpenApiConfig c = load_open_api_config(store);
    // Only the enabled flag changes; the stored port and bind are written back as they were
    // loaded.
    c.enabled = sub == "enable";
    if (const int code = save_or_fail(store, c, console)) return code;
    if (c.enabled) {
      console.out("[open-api-config] enabled=true port=" + std::to_string(c.port) + " path=" + path);
      console.out("[open-api-config] 已开启：本机 AI Agent 可接入定制输入法（仅 127.0.0.1）");
      console.out("[open-api-config] 需 daemon 在跑才会监听;或: tarnel_tsfsvc --open-api");
    } else {
      console.out("[open-api-config] enabled=false path=" + path);
    }
    return 0;
  }
  if (sub == "port") {
    // A missing or invalid number is rejected before the configuration is loaded, so nothing is
    // written.
    const auto port = operands.size() > 1 ? parse_port_operand(operands[1]) : std::nullopt;
    if (!port) {
      console.err("[open-api-config] 用法: --open-api-config port <1-65535>");
      return 1;
    }
    OpenApiConfig c = load_open_api_config(store);
    c.port = *port;
    if (const int code = save_or_fail(store, c, console)) return code;
    console.out("[open-api-config] port=" + std::to_string(c.port) + " path=" + path);
    return 0;
  }
  console.err("[open-api-config] 未知子命令: " + sub);
  console.err("[open-api-config] 接受: show | enable | disable | port <N>");
  return 1;
}

}  // namespace tarnel
