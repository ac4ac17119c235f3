/*
 * Finds the module that holds this code by passing the address of own_module to
 * GetModuleHandleExW. own_module takes no reference on it, while pin_own_module takes one that the
 * caller must give back. The path and the folder both come from own_module's handle.
 */
#include "common/own_module_win.h"

#include "common/wide_win.h"

namespace tarnel {

HMODULE own_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&own_module), &module);
  return module;
}

HMODULE pin_own_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&own_module), &module);
  return module;
}

std::string own_module_path() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(own_module(), path.data(), static_cast<DWORD>(path.size()));
  // A return equal to the buffer size means the path was cut short, so that case also gives an
  // empty string.
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return from_wide(path);
}

std::string own_module_folder() {
  const std::string path = own_module_path();
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

}  // namespace tarnel
