// Whole-file and file-tail reads through the wide-character API (any folder name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// The file's bytes; none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// The last max_bytes bytes of the file (the whole file when it is shorter),
// read without loading the rest; none when it cannot be opened or read.
std::optional<std::string> read_file_tail(const std::string& path, std::uint64_t max_bytes);

}  // namespace tarnel
