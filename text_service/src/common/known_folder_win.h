// Folders of the user's profile that only that user (and administrators) can
// write, unlike folders at the root of a drive.
#pragma once

#include <optional>
#include <string>

namespace tarnel {

// The local application-data folder of the user the process runs as, the one
// rule for every file this program keeps there: LOCALAPPDATA when it is set and
// not empty (the user's own setting) and the process is not elevated, else
// the shell's known folder of the process's token; none when neither names it.
std::optional<std::string> local_app_data_folder();

// Creates the folder and its missing parents; true when it exists afterwards.
bool ensure_folder(const std::string& folder);

}  // namespace tarnel
