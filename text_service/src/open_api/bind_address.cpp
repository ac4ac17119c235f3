/*
 * Checks the configured bind text: the fixed names first, then dotted IPv4 through parse_ipv4,
 * accepting only a first octet of 127; any other text with a colon counts as another interface,
 * everything else as no address at all.
 */
#include "open_api/bind_address.h"

#include <optional>
#include <string>

namespace tarnel {
namespace {

// Four decimal octets without signs or leading zeros.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const auto dot = text.find('.', start);
    // A dot must follow each of the first three parts and none the last: "1.2.3" and "1.2.3.4.5"
    // both fail here.
    if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // "0" is allowed but "01" is not, and at most three digits keep v small before the 255 check.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 255) return std::nullopt;
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    start = dot + 1;
  }
  return out;
}

}  // namespace

Result<LoopbackAddress> loopback_bind_address(std::string_view bind, std::uint16_t port) {
  if (bind == "localhost") return Result<LoopbackAddress>::success(LoopbackAddress{false, {127, 0, 0, 1}});
  if (bind == "::1" || bind == "[::1]") return Result<LoopbackAddress>::success(LoopbackAddress{true, {}});
  const std::string shown(bind);
  if (const auto v4 = parse_ipv4(bind)) {
    if ((*v4)[0] == 127) return Result<LoopbackAddress>::success(LoopbackAddress{false, *v4});
    return Result<LoopbackAddress>::failure("bind address " + shown +
                                            " is not a loopback address (only 127.0.0.0/8 or ::1 are served)");
  }
  // For example "::" or "[::2]".
  if (bind.find(':') != std::string_view::npos)
    return Result<LoopbackAddress>::failure("bind address " + shown +
                                            " is not a loopback address (only 127.0.0.0/8 or ::1 are served)");
  // The port appears only in this message.
  return Result<LoopbackAddress>::failure("bad addr " + shown + ":" + std::to_string(port) +
                                          ": invalid socket address syntax");
}

}  // namespace tarnel
