/*
 * Asks the process token for its TokenElevation flag. A token that cannot be opened or queried
 * counts as not elevated, and the handle is closed in either case.
 */
#include "common/process_elevation_win.h"

#include <windows.h>

namespace tarnel {

bool process_is_elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

}  // namespace tarnel
