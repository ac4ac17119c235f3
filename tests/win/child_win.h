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

// A kernel handle closed when it goes.
struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE owned) : h(owned) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// A job whose processes end when its last handle closes: held only by this
// process, it takes the child down with this process however it ends (a
// test runner's timeout kills only the process it started).
inline HANDLE job_ending_with_this_process() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Runs the command line on this process's standard input, output and error,
// as the user the token stands for when one is given, and waits for its end:
// its exit code, none when it could not be started (GetLastError says why).
// The program (and whatever it starts) does not outlive this process.
inline std::optional<DWORD> run_on_own_stdio(std::wstring command, HANDLE token = nullptr) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  for (auto [which, slot] : {std::pair{STD_INPUT_HANDLE, &si.hStdInput}, std::pair{STD_OUTPUT_HANDLE, &si.hStdOutput},
                             std::pair{STD_ERROR_HANDLE, &si.hStdError}}) {
    *slot = GetStdHandle(which);
    if (*slot && *slot != INVALID_HANDLE_VALUE) SetHandleInformation(*slot, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  const OwnedHandle job(job_ending_with_this_process());
  if (!job.h) return std::nullopt;
  // Suspended until it is in the job, so nothing it starts escapes.
  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_SUSPENDED;
  const BOOL started =
      token ? CreateProcessAsUserW(token, nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                   &si, &pi)
            : CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi);
  if (!started) return std::nullopt;
  const OwnedHandle process(pi.hProcess), thread(pi.hThread);
  if (!AssignProcessToJobObject(job.h, process.h)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.h, 1);
    SetLastError(error);
    return std::nullopt;
  }
  ResumeThread(thread.h);
  WaitForSingleObject(process.h, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.h, &code);
  return code;
}

}  // namespace tarnel::testing
