// handle_ipc_request: one JSON-RPC request text in, one reply text out, for
// both transports (a line of standard input, the body of POST /rpc). Every
// fault becomes an error reply. Re-entrant: the HTTP service calls it from
// several connection threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "engine_binding/bridge_exports.h"
#include "open_api/open_api_config.h"
#include "open_api/open_api_state.h"
#include "register/registration.h"
#include "register/tip_status.h"

namespace tarnel {

inline constexpr std::string_view kProgramVersion = "0.7.0";

// The longest pinyin a query takes, far above anything typed: the engine's
// work and memory grow with the input.
inline constexpr std::size_t kMaxPinyinBytes = 1000;

// Who sent the request. Over HTTP any local process of any user may call, so
// caller-chosen paths are not taken from it; standard input belongs to the
// user who started the program.
enum class RpcTransport { Stdio, Http };

// The Open API's file and running service as the methods see them.
struct OpenApiControl {
  std::function<OpenApiConfig()> load;
  std::function<Status(const OpenApiConfig&)> save;
  std::function<std::string()> config_path;
  // Starts the HTTP service on the address and port (returns at once).
  std::function<Status(const std::string& bind, std::uint16_t port)> start;
  OpenApiState* state = nullptr;
};

// What the methods call.
struct RpcHost {
  RpcTransport transport = RpcTransport::Stdio;
  std::uint32_t pid = 0;
  std::function<std::string()> tsf_version;
  std::function<Result<TipStatus>()> probe_tip_status;
  std::function<Status(std::uint32_t value)> set_profile_enabled;
  std::function<Result<std::uint32_t>(const std::string& dll_path)> do_register;
  std::function<Result<Unregistration>()> do_unregister;
  std::function<std::string()> default_dll_path;  // the library beside the program
  std::function<std::string()> default_db_path;   // default_ciku_db_path
  // Whether a path names an existing file on a local drive.
  std::function<bool(const std::string& path)> local_file_exists;
  BridgeFunctions bridge{};
  OpenApiControl open_api;
};

std::string handle_ipc_request(std::string_view text, const RpcHost& host);

// The bodies of open_api.get and open_api.set.
nlohmann::json open_api_get(const OpenApiControl& api);
Result<nlohmann::json> open_api_set(const OpenApiControl& api, const nlohmann::json& params);

// "X:\..." or "X:/...": an absolute path on a drive letter (no UNC or device path).
bool is_drive_absolute_path(std::string_view path);

}  // namespace tarnel
