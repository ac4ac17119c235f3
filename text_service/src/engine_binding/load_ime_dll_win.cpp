#include <windows.h>

#include <mutex>

#include "common/com_error_win.h"
#include "common/text_format.h"
#include "common/utf8.h"
#include "common/wide_win.h"
#include "engine_binding/engine_binding_win.h"

namespace tarnel {
namespace {

std::optional<std::string> read_env(const char* name) {
  const std::wstring wname = to_wide(name);
  const DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set but empty
  }
  std::wstring value(needed, L'\0');
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
  value.resize(n);
  // Only valid Unicode counts as set.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const wchar_t u = value[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return from_wide(value);
}

bool path_exists(const std::string& path) {
  return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void* lookup_export(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace

const PathEnv& windows_path_env() {
  static const PathEnv env{read_env, path_exists};
  return env;
}

std::string engine_dll_path() { return engine_dll_path(windows_path_env()); }

EngineBinding bind_engine_library(const std::string& path) {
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
