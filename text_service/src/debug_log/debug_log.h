// The text service's debug log: code running inside arbitrary host programs
// appends its diagnostics to a fixed file, since nobody reads their stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

inline constexpr const char* kDllLogPath = R"(C:\Temp\tarnel_dll_log.txt)";

// "[pid t=ticks] message\r\n"; the message is written unchanged.
std::string dll_log_line(std::uint32_t pid, std::uint32_t ticks, std::string_view message);

// Appends one line to C:\Temp\tarnel_dll_log.txt; every failure is silent.
void append_dll_log(std::string_view message);

// The same for another file (the folder is never created).
void append_dll_log_to(const std::string& path, std::string_view message);

}  // namespace tarnel
