/*
 * Builds the two RpcHost values the handler runs on, wiring the methods to the Windows registry,
 * the engine bridge's exported functions, the Open API file and this process's HTTP service. Each
 * host is made once, on first use, in a function-local static. The two hosts differ only in
 * transport and share the same Open API state. start_open_api always serves with the HTTP host, so
 * requests arriving over HTTP are handled as the Http transport even when a stdio request started
 * the service.
 */
#include "ipc/rpc_host_win.h"

#include <windows.h>

#include "common/own_module_win.h"
#include "common/wide_win.h"
#include "engine_binding/bridge_exports.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/library_paths.h"
#include "ipc/http_service_win.h"
#include "open_api/open_api_file_win.h"
#include "register/registry_win.h"

namespace tarnel {
namespace {

// An existing file (not a folder) on a drive of this machine.
bool local_file_exists(const std::string& path) {
  const std::wstring wide = to_wide(path);
  // The first three characters are the drive root, such as "C:\" of "C:\x\y.db". caller_path calls
  // this only after is_drive_absolute_path, so this prefix is a drive letter, a colon and a
  // separator.
  const std::wstring root = wide.substr(0, 3);
  const UINT drive = GetDriveTypeW(root.c_str());
  // Network drives, drives without a root directory and unknown drive types all count as not
  // local.
  if (drive == DRIVE_REMOTE || drive == DRIVE_NO_ROOT_DIR || drive == DRIVE_UNKNOWN) return false;
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

RpcHost make_host(RpcTransport transport) {
  RpcHost h;
  h.transport = transport;
  h.pid = GetCurrentProcessId();
  h.tsf_version = [] { return std::string(tarnel_tsf_version()); };
  h.probe_tip_status = [] { return probe_tip_status(windows_registry()); };
  h.set_profile_enabled = [](std::uint32_t v) { return set_profile_enabled(windows_registry(), v); };
  h.do_register = [](const std::string& dll) {
    RegistrationHost reg = windows_registration_host();
    return do_register(reg, dll);
  };
  h.do_unregister = [] {
    RegistrationHost reg = windows_registration_host();
    // Unregistration always targets the library beside the program; no caller-chosen path reaches
    // it.
    return do_unregister(reg, library_beside_program(own_module_path()));
  };
  h.default_dll_path = [] { return library_beside_program(own_module_path()); };
  h.default_db_path = [] { return default_ciku_db_path(windows_path_env()); };
  h.local_file_exists = local_file_exists;
  h.bridge = BridgeFunctions{tarnel_tsf_load_engine, tarnel_tsf_query,       tarnel_tsf_smart_sentence,
                             tarnel_tsf_learn,       tarnel_tsf_free_string, tarnel_tsf_free_engine};
  h.open_api.load = [] { return load_open_api_config(); };
  h.open_api.save = [](const OpenApiConfig& c) { return save_open_api_config(c); };
  h.open_api.config_path = [] { return open_api_config_path(); };
  h.open_api.start = start_open_api;
  h.open_api.state = &open_api_state();
  return h;
}

}  // namespace

const RpcHost& stdio_rpc_host() {
  // C++ initializes this static once, even when the first calls come from several threads at the
  // same time; after that the host is only read.
  static const RpcHost host = make_host(RpcTransport::Stdio);
  return host;
}

const RpcHost& http_rpc_host() {
  static const RpcHost host = make_host(RpcTransport::Http);
  return host;
}

Status start_open_api(const std::string& bind, std::uint16_t port) {
  return start_open_api_with_host(bind, port, http_rpc_host());
}

}  // namespace tarnel
