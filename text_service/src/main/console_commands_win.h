// Console commands of the service program that drive the registration code.
#pragma once

#include <string>
#include <vector>

namespace tarnel {

// --register [dll_path]: exit code 0, or 10 on failure.
int run_register_command(const std::vector<std::string>& operands);
// --unregister: exit code 0, or 11 on failure.
int run_unregister_command();

}  // namespace tarnel
