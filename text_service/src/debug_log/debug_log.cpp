/*
 * String-only builders for the debug log: the line format and the folder and file paths under a
 * given base, with no file access.
 */
#include "debug_log/debug_log.h"

namespace tarnel {

std::string dll_log_line(std::uint32_t pid, std::uint32_t ticks, std::string_view message) {
  std::string line = "[" + std::to_string(pid) + " t=" + std::to_string(ticks) + "] ";
  line.append(message);
  line += "\r\n";
  return line;
}

std::string log_folder_under(std::string_view local_app_data) {
  return std::string(local_app_data) + R"(\Tarnel\logs)";
}

std::string dll_log_path_under(std::string_view local_app_data) {
  return log_folder_under(local_app_data) + R"(\tarnel_dll_log.txt)";
}

}  // namespace tarnel
