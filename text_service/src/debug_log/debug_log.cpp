#include "debug_log/debug_log.h"

namespace tarnel {

std::string dll_log_line(std::uint32_t pid, std::uint32_t ticks, std::string_view message) {
  std::string line = "[" + std::to_string(pid) + " t=" + std::to_string(ticks) + "] ";
  line.append(message);
  line += "\r\n";
  return line;
}

}  // namespace tarnel
