// --version and --about of the service program.
#pragma once

#include <string>
#include <vector>

namespace tarnel {

// Exit code 0.
int run_version_command();
// Exit code 0, or 1 for an unknown key.
int run_about_command(const std::vector<std::string>& operands);

}  // namespace tarnel
