/*
 * Path helpers used beside the platform layers: the folder part of a path and a join, both aware
 * of the platform separator, and a path taken from an environment variable only when it is set,
 * absolute and the process is not elevated. Elevation is asked of the system once and kept for the
 * process.
 */
#include "base/elevation.h"
#include "platform/hw_log.h"
#include "platform/hw_platform.h"

namespace tarnel::hw {

namespace platform {

bool runs_elevated() {
  static const bool elevated = process_is_elevated();
  return elevated;
}

}  // namespace platform

std::string parent_folder(const std::string& path) {
  const size_t cut = path.find_last_of(platform::kPathSeparator == '\\' ? "\\/" : "/");
  if (cut == std::string::npos) return {};
  // A cut at the very start keeps the root, so "/a" gives "/" rather than "".
  return path.substr(0, cut == 0 ? 1 : cut);
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == platform::kPathSeparator || folder.back() == '/') return folder + name;
  return folder + platform::kPathSeparator + name;
}

std::optional<std::string> absolute_path_variable(const char* name, std::string* refusal) {
  auto value = platform::env_value(name);
  if (!value || value->empty()) return std::nullopt;
  if (platform::runs_elevated()) {
    write_hw_log(std::string(name) + " ignored: the process runs elevated");
    return std::nullopt;
  }
  if (platform::is_absolute(*value)) return value;
  if (refusal) *refusal = std::string(name) + " is not an absolute path: " + *value;
  return std::nullopt;
}

}  // namespace tarnel::hw
