#include "platform/hw_log.h"

#include <cstdio>
#include <string>

#include "platform/hw_platform.h"

namespace tarnel::hw {

void write_hw_log(std::string_view message) {
  std::string line = "[tarnel_hw] ";
  line += message;
  line += '\n';
  // Opened and closed per line, so nothing is held between requests.
  if (const auto path = platform::log_file(platform::kLogFile)) platform::append_to_file(*path, line);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarnel::hw
