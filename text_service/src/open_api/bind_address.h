// The listen address of the local HTTP service: the loopback interface only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tarnel {

struct LoopbackAddress {
  bool ipv6 = false;
  std::array<std::uint8_t, 4> v4{};  // used when !ipv6 (::1 needs no bytes)
};

// "127.x.y.z", "::1" (or "[::1]") and "localhost" (as 127.0.0.1); anything
// else fails: "bad addr {bind}:{port}: ..." for a text that is no address,
// "bind address {bind} is not a loopback address ..." for another interface.
Result<LoopbackAddress> loopback_bind_address(std::string_view bind, std::uint16_t port);

}  // namespace tarnel
