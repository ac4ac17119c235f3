// --version and --about of the service program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

struct VersionInfo {
  std::string version;
  std::string channel;
};

// KEY=VALUE lines of a VERSION.txt: the last PRIMARY_VERSION and
// RELEASE_CHANNEL (both empty when absent).
VersionInfo parse_version_file(std::string_view text);

// Reads a whole file; none when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// VERSION.txt beside the program, then the one of the folder above; the first
// valid UTF-8 file with a non-empty PRIMARY_VERSION counts; else 0.7.0 (unknown).
// program_dir is empty when the program's folder is unknown.
VersionInfo find_version(const std::string& program_dir, const FileReader& read);

// The lines --version prints.
std::vector<std::string> version_lines(const VersionInfo& info);

// Output of --about: lines for standard output, or for standard error and exit code 1.
struct AboutOutput {
  std::vector<std::string> out;
  std::vector<std::string> err;
  int exit_code = 0;
};
AboutOutput about_command(const std::vector<std::string>& operands);

}  // namespace tarnel
