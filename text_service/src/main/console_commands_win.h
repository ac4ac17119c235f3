// The service program's registration-side commands on the real system:
// registration, elevation, status reports, the Enable switch, the input-method
// flag and the TSF profile commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/command_line.h"

namespace tarnel {

// Runs the command when it is one of these; its exit code, none for any other.
std::optional<int> run_registration_command(Command command, const std::vector<std::string>& operands);

}  // namespace tarnel
