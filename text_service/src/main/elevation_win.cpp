/*
 * Implements the Elevation interface with the Windows shell. launch starts a program with the
 * runas verb and keeps the new process's handle. wait_launched waits on that handle for the exit
 * code and then releases it. One instance, created on first use, serves the whole process, and its
 * destructor closes any handle still held.
 */
#include "main/elevation_win.h"

#include <windows.h>
#include <shellapi.h>

#include "base/elevation.h"
#include "common/wide_win.h"

namespace tarnel {
namespace {

class WindowsElevation final : public Elevation {
 public:
  ~WindowsElevation() override { close(); }

  bool is_elevated() override { return process_is_elevated(); }

  // Any handle from an earlier launch is closed first, so at most one process is tracked at a
  // time.
  Launch launch(const std::string& path, const std::string& params) override {
    close();
    const std::wstring file = to_wide(path);
    const std::wstring parameters = to_wide(params);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return {Launch::Kind::Failed, static_cast<std::uint32_t>(GetLastError())};
    // Success without a process handle (the shell handed the file to something
    // else): no copy was started that could register.
    if (!info.hProcess) return {Launch::Kind::NoProcess};
    process_ = info.hProcess;
    return {Launch::Kind::Started};
  }

  std::optional<std::uint32_t> wait_launched(std::uint32_t timeout_ms) override {
    std::optional<std::uint32_t> exit_code;
    DWORD code = 0;
    // The exit code is kept only when the process ended within timeout_ms and its code could be
    // read. A timeout, or no launched process, yields nullopt. The handle is closed either way, so
    // a second call also yields nullopt.
    if (process_ && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code))
      exit_code = code;
    close();
    return exit_code;
  }

 private:
  void close() {
    if (process_) CloseHandle(process_);
    process_ = nullptr;
  }
  HANDLE process_ = nullptr;
};

}  // namespace

Elevation& windows_elevation() {
  static WindowsElevation elevation;
  return elevation;
}

}  // namespace tarnel
