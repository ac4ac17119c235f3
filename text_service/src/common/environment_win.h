// Environment variables of the process as UTF-8.
#pragma once

#include <optional>
#include <string>

namespace tarnel {

// The variable's value; "" when it is set but empty; nothing when it is unset or
// holds an unpaired surrogate (such a value names no real path or option).
std::optional<std::string> environment_utf8(const char* name);

}  // namespace tarnel
