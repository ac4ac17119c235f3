#include "common/environment_win.h"

#include <windows.h>

#include "common/utf8.h"
#include "common/wide_win.h"

namespace tarnel {

std::optional<std::string> environment_utf8(const char* name) {
  const std::wstring wname = to_wide(name);
  const DWORD needed = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(needed, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), needed);
  if (got >= needed) return std::nullopt;  // changed between the two calls
  value.resize(got);
  const std::string text = from_wide(value);
  // Unpaired surrogates come back replaced: such a value counts as unset.
  if (to_wide(text) != value) return std::nullopt;
  return text;
}

}  // namespace tarnel
