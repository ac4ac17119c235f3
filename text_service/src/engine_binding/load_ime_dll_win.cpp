#include <windows.h>

#include <mutex>

#include "common/com_error_win.h"
#include "common/environment_win.h"
#include "user_folders/user_folders.h"
#include "common/own_module_win.h"
#include "base/elevation.h"
#include "common/text_format.h"
#include "common/utf8.h"
#include "common/wide_win.h"
#include "debug_log/debug_log.h"
#include "engine_binding/engine_binding_win.h"

namespace tarnel {
namespace {

bool path_exists(const std::string& path) {
  return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void* lookup_export(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// A refused variable: on standard error, and in the debug log inside a host
// program, whose standard error nobody reads.
void report_refusal(const std::string& line) {
  write_stderr_line("[tarnel_tsf] " + line);
  if (own_module() != GetModuleHandleW(nullptr)) append_dll_log("[tarnel_tsf] " + line);
}

}  // namespace

const PathEnv& windows_path_env() {
  static const PathEnv env{environment_utf8,        path_exists,           own_module_folder(),
                           local_app_data_folder(), process_is_elevated(), report_refusal};
  return env;
}

std::string engine_dll_path() { return engine_dll_path(windows_path_env()); }

EngineBinding bind_engine_library(const std::string& path) {
  // Never a bare name: the system would search the host's and the current folder.
  if (path.empty()) return EngineBinding::failure("no engine library path: the folder of this module is unknown");
  if (auto nul = find_nul(path)) {
    return EngineBinding::failure("bad dll path " + debug_quote(path) +
                                  ": nul byte found in provided data at position: " + std::to_string(*nul));
  }
  HMODULE module = LoadLibraryW(to_wide(path).c_str());
  if (!module) {
    const DWORD err = GetLastError();
    return EngineBinding::failure("LoadLibraryW(" + path + ") failed: " + system_error_text(err) +
                                  " (os error " + std::to_string(err) + ")");
  }
  return bind_engine_api(module, lookup_export, module);
}

const EngineBinding& load_ime_dll() {
  // Built once; a second caller waits for the first. Never unloaded.
  static const EngineBinding* binding = new EngineBinding(bind_engine_library(engine_dll_path()));
  return *binding;
}

}  // namespace tarnel
