// The recogniser's log: a line appended to the log file and written to standard error.
#pragma once

#include <string_view>

namespace tarnel::hw {

void write_hw_log(std::string_view message);

}  // namespace tarnel::hw
