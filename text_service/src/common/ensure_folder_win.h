// Making the folders this program keeps its files in (which folder: see
// user_folders/user_folders.h).
#pragma once

#include <string>

namespace tarnel {

// Creates the folder and its missing parents; true when it exists afterwards.
bool ensure_folder(const std::string& folder);

}  // namespace tarnel
