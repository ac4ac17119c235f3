// --open-api [--port N] and --open-api-config [show|enable|disable|port N].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/query_test.h"
#include "open_api/open_api_config.h"

namespace tarnel {

// Decimal digits with an optional leading "+", from 1 to 65535.
std::optional<std::uint16_t> parse_port_operand(std::string_view text);

// The port of --open-api: the configured one, changed by each "--port N" pair
// in turn. On a bad operand the usage text is written and the exit code (1)
// returned instead.
struct OpenApiPortChoice {
  std::optional<std::uint16_t> port;
  int exit_code = 0;
};
OpenApiPortChoice choose_open_api_port(const std::vector<std::string>& operands, const OpenApiConfig& config,
                                       const ConsoleOut& console);

// The whole --open-api-config command; returns the exit code.
int run_open_api_config(const std::vector<std::string>& operands, const OpenApiConfigStore& store,
                        const ConsoleOut& console);

}  // namespace tarnel
