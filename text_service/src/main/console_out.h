// Where a console command writes its lines.
#pragma once

#include <functional>
#include <string>

namespace tarnel {

struct ConsoleOut {
  std::function<void(const std::string&)> out;  // one line to standard output
  std::function<void(const std::string&)> err;  // one line to standard error
};

}  // namespace tarnel
