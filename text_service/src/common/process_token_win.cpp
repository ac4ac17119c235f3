/*
 * Reads TokenElevation from the process's own token and closes the handle before testing the
 * result; a failed open or query gives false.
 */
#include "common/process_token_win.h"

#include <windows.h>

namespace tarnel {

bool process_is_elevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  return ok && elevation.TokenIsElevated != 0;
}

}  // namespace tarnel
