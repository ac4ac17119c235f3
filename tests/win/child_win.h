// The tests' child processes on Windows. Wine runs every program elevated; a
// user signed in to Windows starts the programs they type in with the limited
// twin of their token, and so do the tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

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

// Runs the command line on this process's standard input, output and error,
// as the user the token stands for when one is given, and waits for its end:
// its exit code, none when it could not be started (GetLastError says why).
inline std::optional<DWORD> run_on_own_stdio(std::wstring command, HANDLE token = nullptr) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  for (auto [which, slot] : {std::pair{STD_INPUT_HANDLE, &si.hStdInput}, std::pair{STD_OUTPUT_HANDLE, &si.hStdOutput},
                             std::pair{STD_ERROR_HANDLE, &si.hStdError}}) {
    *slot = GetStdHandle(which);
    if (*slot && *slot != INVALID_HANDLE_VALUE) SetHandleInformation(*slot, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION pi{};
  const BOOL started =
      token ? CreateProcessAsUserW(token, nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)
            : CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  if (!started) return std::nullopt;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace tarnel::testing
