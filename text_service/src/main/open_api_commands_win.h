// --open-api and --open-api-config over the real file and sockets.
#pragma once

#include <string>
#include <vector>

namespace tarnel {

int run_open_api_command(const std::vector<std::string>& operands);
int run_open_api_config_command(const std::vector<std::string>& operands);

}  // namespace tarnel
