// Helpers of the Windows tests: paths of the build's binaries, child processes
// with captured output, and registry reads.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/wide_win.h"

namespace tarnel::testing {

// A file in the build's bin folder (TARNEL_BIN_DIR, a Windows path).
inline std::wstring bin_file(const wchar_t* name) {
  wchar_t dir[MAX_PATH * 2] = {};
  GetEnvironmentVariableW(L"TARNEL_BIN_DIR", dir, MAX_PATH * 2);
  return std::wstring(dir) + L"\\" + name;
}

inline std::wstring env_value(const wchar_t* name) {
  wchar_t buf[4096] = {};
  const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return std::wstring(buf, n);
}

// An export of a loaded module as a function pointer of the given type
// (through void*, which declares the cast deliberate); NULL when missing.
template <class Fn>
Fn exported(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

inline bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct ProcessResult {
  DWORD exit_code = 0xFFFFFFFF;
  std::string out;
  std::string err;
  bool timed_out = false;  // the child ran past the limit and was terminated
};

// How long run_process lets a child run before terminating it.
inline constexpr DWORD kChildTimeoutMs = 60000;

inline std::string drain(HANDLE pipe) {
  std::string data;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
  return data;
}

// Appends what the pipe holds now, without waiting for more.
inline void take_available(HANDLE pipe, std::string& data) {
  char buf[4096];
  DWORD available = 0, n = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
         ReadFile(pipe, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr) && n > 0)
    data.append(buf, n);
}

// Runs a command line with extra environment variables (NAME=value, an empty
// value removes the variable), in the folder cwd when one is given, and
// returns its exit code and output. The pipes are read until the child exits,
// not until end of file: a process the child starts may keep their write ends
// (Wine's desktop process takes the standard error of the process that first
// needs the desktop, and lives while any process uses it). A child still
// running after kChildTimeoutMs is terminated and reported as timed out. With
// a token, the child runs as the user that token stands for.
inline ProcessResult run_process(const std::wstring& command_line,
                                 const std::vector<std::pair<std::wstring, std::optional<std::wstring>>>& env = {},
                                 const wchar_t* cwd = nullptr, HANDLE token = nullptr) {
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
  for (const auto& [name, value] : env) {
    saved.emplace_back(name, std::nullopt);
    const std::wstring old = env_value(name.c_str());
    if (GetEnvironmentVariableW(name.c_str(), nullptr, 0) != 0) saved.back().second = old;
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  CreatePipe(&out_r, &out_w, &sa, 0);
  CreatePipe(&err_r, &err_w, &sa, 0);
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = command_line;
  ProcessResult result;
  const BOOL started =
      token ? CreateProcessAsUserW(token, nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, cwd,
                                   &si, &pi)
            : CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, cwd, &si, &pi);
  CloseHandle(out_w);
  CloseHandle(err_w);
  for (const auto& [name, value] : saved) SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  if (started) {
    const ULONGLONG deadline = GetTickCount64() + kChildTimeoutMs;
    for (;;) {
      take_available(out_r, result.out);
      take_available(err_r, result.err);
      if (WaitForSingleObject(pi.hProcess, 5) == WAIT_OBJECT_0) break;
      if (GetTickCount64() >= deadline) {
        TerminateProcess(pi.hProcess, 0xFFFFFFFF);
        WaitForSingleObject(pi.hProcess, 5000);
        result.timed_out = true;
        break;
      }
    }
    // Everything the child wrote is in the pipes once it has exited.
    take_available(out_r, result.out);
    take_available(err_r, result.err);
    GetExitCodeProcess(pi.hProcess, &result.exit_code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(out_r);
  CloseHandle(err_r);
  return result;
}

inline std::optional<std::wstring> reg_string(HKEY root, const std::wstring& path, const wchar_t* name) {
  wchar_t buf[1024] = {};
  DWORD size = sizeof buf - sizeof(wchar_t);
  DWORD type = 0;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  return std::wstring(buf);
}

inline std::optional<DWORD> reg_dword(HKEY root, const std::wstring& path, const wchar_t* name) {
  DWORD v = 0, size = sizeof v;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return v;
}

inline bool reg_key_exists(HKEY root, const std::wstring& path) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

inline std::wstring quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace tarnel::testing
