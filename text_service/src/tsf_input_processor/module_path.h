// Checks of the library's own file path before it is registered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

inline constexpr std::uint32_t kMaxPath = 260;

// Why the result of reading the module's path (its length in UTF-16 units, and
// the thread's last error) cannot be registered; none when it can.
std::optional<std::string> module_path_problem(std::uint32_t length, std::uint32_t last_error);

}  // namespace tarnel
