/*
 * Turns open_api.json text into an OpenApiConfig and back, and loads or saves it through the
 * callbacks of an OpenApiConfigStore. Reading refuses text that sanitize_utf8 would change, then
 * parses strict JSON limited to the three field names. read_record then takes an object by name or
 * an array by position, and any failure along the way yields the defaults. Saving creates the
 * parent folder before replacing the file with the normalised text.
 */
#include "open_api/open_api_config.h"

#include <nlohmann/json.hpp>

#include "common/strict_json.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

using json = nlohmann::json;

// Accepts 0 to 65535, while a negative or fractional number or any other type is refused. Port 0
// is kept here and becomes the default port only when written or served.
bool read_port(const json& v, std::uint16_t& out) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > 65535) return false;
    out = static_cast<std::uint16_t>(n);
    return true;
  }
  // A JSON "-0" arrives as a signed integer rather than an unsigned one, so the first branch would
  // refuse it without this one.
  if (v.is_number_integer() && v.get<std::int64_t>() == 0) {  // "-0"
    out = 0;
    return true;
  }
  return false;
}

// One member by position (0 enabled, 1 port, 2 bind); false on a wrong type.
bool read_member(int index, const json& v, OpenApiConfig& c) {
  switch (index) {
    case 0:
      if (!v.is_boolean()) return false;
      c.enabled = v.get<bool>();
      return true;
    case 1: return read_port(v, c.port);
    case 2:
      if (!v.is_string()) return false;
      c.bind = v.get<std::string>();
      return true;
    default: return false;
  }
}

// An object may carry any subset of the names, and missing members keep their defaults. An array
// gives them by position, so [true, 8080] sets enabled and port and keeps bind.
std::optional<OpenApiConfig> read_record(const json& doc) {
  OpenApiConfig c;
  static constexpr const char* kNames[] = {"enabled", "port", "bind"};
  if (doc.is_object()) {
    for (int i = 0; i < 3; ++i) {
      const auto it = doc.find(kNames[i]);
      if (it != doc.end() && !read_member(i, *it, c)) return std::nullopt;
    }
    return c;
  }
  if (doc.is_array()) {
    if (doc.size() > 3) return std::nullopt;
    for (std::size_t i = 0; i < doc.size(); ++i)
      if (!read_member(static_cast<int>(i), doc[i], c)) return std::nullopt;
    return c;
  }
  return std::nullopt;
}

// Cuts at the last backslash or slash. A path with neither gives an empty folder, and save then
// skips make_folders.
std::string parent_folder(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

OpenApiConfig parse_open_api_config(std::string_view text) {
  if (sanitize_utf8(text) != text) return {};
  const auto doc = parse_strict_json(text, {.record_fields = {"enabled", "port", "bind"}});
  if (!doc.ok()) return {};
  return read_record(doc.value()).value_or(OpenApiConfig{});
}

std::string format_open_api_config(const OpenApiConfig& config) {
  // Any other bind value, such as an address a hand-edited file held, is written as the loopback
  // address.
  const std::string bind = config.bind == "127.0.0.1" || config.bind == "localhost" ? config.bind
                                                                                      : std::string(kLoopbackBind);
  const std::uint16_t port = config.port == 0 ? kDefaultOpenApiPort : config.port;
  return "{\n  \"enabled\": " + std::string(config.enabled ? "true" : "false") + ",\n  \"port\": " +
         std::to_string(port) + ",\n  \"bind\": " + compact_json(json(bind)) + "\n}";
}

std::string open_api_config_path_under(std::string_view base) {
  std::string path(base);
  for (const char* part : {"Tarnel", "IME", "open_api.json"}) {
    // A separator goes only between parts: "C:\Data" gives "C:\Data\Tarnel\IME\open_api.json", and
    // an empty base gives "Tarnel\IME\open_api.json" with no leading backslash.
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += part;
  }
  return path;
}

OpenApiConfig load_open_api_config(const OpenApiConfigStore& store) {
  const auto path = store.path();
  if (!path) return {};
  const auto text = store.read(*path);
  return text ? parse_open_api_config(*text) : OpenApiConfig{};
}

Status save_open_api_config(const OpenApiConfigStore& store, const OpenApiConfig& config) {
  const auto path = store.path();
  if (!path) return Status::failure("write open_api.json: no local application data folder is known");
  // The folder is made first, because replace_file writes its temporary file beside the path.
  const std::string folder = parent_folder(*path);
  if (!folder.empty()) {
    const Status made = store.make_folders(folder);
    if (!made.ok()) return Status::failure("mkdir " + folder + ": " + made.error());
  }
  const Status written = store.replace_file(*path, format_open_api_config(config));
  if (!written.ok()) return Status::failure("write " + *path + ": " + written.error());
  return Status::success();
}

}  // namespace tarnel
