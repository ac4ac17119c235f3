// open_api.json in the user's local application-data folder.
#pragma once

#include <string>

#include "open_api/open_api_config.h"

namespace tarnel {

// The file in %LOCALAPPDATA%, or in the known local application-data folder
// when that variable is unset or empty.
const OpenApiConfigStore& windows_open_api_store();

// The file's path as display text; empty when no folder is known.
std::string open_api_config_path();
OpenApiConfig load_open_api_config();
Status save_open_api_config(const OpenApiConfig& config);

}  // namespace tarnel
