#include "loop/hw_log.h"

#include <cstdio>
#include <string>

#include "platform/hw_platform.h"

namespace tarnel::hw {

void write_hw_log(std::string_view message) {
  std::string line = "[tarnel_hw] ";
  line += message;
  line += '\n';
  // Opened and closed per line, so nothing is held between requests.
  platform::append_to_file(platform::kLogPath, line);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarnel::hw
