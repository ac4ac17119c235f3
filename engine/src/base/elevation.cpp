/*
 * Tells whether the process runs elevated: on Windows from the elevation flag in the process
 * token, elsewhere from the kernel's AT_SECURE auxiliary value.
 */
#include "base/elevation.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/auxv.h>
#endif

namespace tarnel {

bool process_is_elevated() {
#ifdef _WIN32
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
#else
  return getauxval(AT_SECURE) != 0;
#endif
}

}  // namespace tarnel
