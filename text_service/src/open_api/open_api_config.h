// open_api.json: the three settings of the local Open API (enabled, port,
// listen address), shared by the text service's About window and the service
// program. Reading never fails (any fault gives the defaults); writing replaces
// the file whole, so a reader never meets half a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel {

inline constexpr std::uint16_t kDefaultOpenApiPort = 23331;
inline constexpr std::string_view kLoopbackBind = "127.0.0.1";

struct OpenApiConfig {
  bool enabled = false;
  std::uint16_t port = kDefaultOpenApiPort;
  std::string bind = std::string(kLoopbackBind);
  bool operator==(const OpenApiConfig&) const = default;
};

// The document's record, or the defaults for all three fields when anything
// about it is wrong (one bad member discards the valid ones too).
OpenApiConfig parse_open_api_config(std::string_view text);

// The five-line document as written: bind kept only when it is exactly
// "127.0.0.1" or "localhost", port 0 written as the default port; no final line end.
std::string format_open_api_config(const OpenApiConfig& config);

// The port to listen on for a configuration: 0 means the default port, as the
// writer stores it.
inline std::uint16_t served_port(const OpenApiConfig& config) {
  return config.port == 0 ? kDefaultOpenApiPort : config.port;
}

// base + "\Tarnel\IME\open_api.json" (no second backslash after a base ending in one).
std::string open_api_config_path_under(std::string_view base);

// Where the file lives and how it is read and written.
struct OpenApiConfigStore {
  // The file's path; none when no private per-user folder is known.
  std::function<std::optional<std::string>()> path;
  // The whole file; none when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read;
  // Creates the folder and its missing parents; the system's text on failure.
  std::function<Status(const std::string& folder)> make_folders;
  // Writes a temporary file beside path and moves it over path; the system's text on failure.
  std::function<Status(const std::string& path, const std::string& text)> replace_file;
};

OpenApiConfig load_open_api_config(const OpenApiConfigStore& store);

// Writes the normalised document; "mkdir {folder}: {why}" or "write {path}: {why}" on failure.
Status save_open_api_config(const OpenApiConfigStore& store, const OpenApiConfig& config);

}  // namespace tarnel
