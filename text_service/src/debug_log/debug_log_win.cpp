#include <windows.h>

#include "common/ensure_folder_win.h"
#include "user_folders/user_folders.h"
#include "common/wide_win.h"
#include "debug_log/debug_log.h"

namespace tarnel {

std::optional<std::string> dll_log_path() {
  const auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  return dll_log_path_under(*base);
}

namespace {

// A symbolic link, junction or mount point: planted there, it would send the
// lines to a file of someone else's choosing.
bool is_reparse_point(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

void append_dll_log_to(const std::string& path, std::string_view message) {
  // Opened and closed for every line; writers of other processes share the file.
  // A link is opened as itself, never followed, and then left alone.
  HANDLE file = CreateFileW(to_wide(path).c_str(), FILE_GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(file);
    return;
  }
  LARGE_INTEGER zero{};
  SetFilePointerEx(file, zero, nullptr, FILE_END);
  const std::string line = dll_log_line(GetCurrentProcessId(), GetTickCount(), message);
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void append_dll_log(std::string_view message) {
  const auto base = local_app_data_folder();
  if (!base) return;
  const std::string folder = log_folder_under(*base);
  if (!ensure_folder(folder) || is_reparse_point(folder) || is_reparse_point(folder.substr(0, folder.rfind('\\'))))
    return;
  append_dll_log_to(dll_log_path_under(*base), message);
}

}  // namespace tarnel
