// The ordinary user behind an elevated administrator, as the tests start
// programs: Wine runs every program elevated, and a user signed in to Windows
// starts the programs they type in with the limited twin of their token.
#pragma once

#include <windows.h>

namespace tarnel::testing {

// The limited twin of this process's token when the process is elevated (the
// caller closes it); none otherwise, when the process already runs as the user.
inline HANDLE limited_twin_token() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
  TOKEN_ELEVATION elevation{};
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(own, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
  const bool twin = elevated && GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size);
  CloseHandle(own);
  return twin ? linked.LinkedToken : nullptr;
}

}  // namespace tarnel::testing
