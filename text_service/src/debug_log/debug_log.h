// The text service's debug log: code running inside arbitrary host programs
// appends its diagnostics to a file, since nobody reads their stderr. The file
// lives in the user's own profile, never in a folder other users can create.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// "[pid t=ticks] message\r\n"; the message is written unchanged.
std::string dll_log_line(std::uint32_t pid, std::uint32_t ticks, std::string_view message);

// The folder of the logs under a local application-data folder:
// <base>\Tarnel\logs.
std::string log_folder_under(std::string_view local_app_data);

// The debug log file in that folder: <base>\Tarnel\logs\tarnel_dll_log.txt.
std::string dll_log_path_under(std::string_view local_app_data);

// The debug log in the user's local application-data folder; none when that
// folder is unknown.
std::optional<std::string> dll_log_path();

// Appends one line to the debug log, creating its folder when missing; every
// failure is silent.
void append_dll_log(std::string_view message);

// The same for another file (the folder is never created).
void append_dll_log_to(const std::string& path, std::string_view message);

}  // namespace tarnel
