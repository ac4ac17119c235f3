#include <windows.h>

#include "common/known_folder_win.h"
#include "common/wide_win.h"
#include "debug_log/debug_log.h"

namespace tarnel {

std::optional<std::string> dll_log_path() {
  const auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  return dll_log_path_under(*base);
}

void append_dll_log_to(const std::string& path, std::string_view message) {
  // Opened and closed for every line; writers of other processes share the file.
  HANDLE file = CreateFileW(to_wide(path).c_str(), FILE_GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER zero{};
  SetFilePointerEx(file, zero, nullptr, FILE_END);
  const std::string line = dll_log_line(GetCurrentProcessId(), GetTickCount(), message);
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void append_dll_log(std::string_view message) {
  const auto base = local_app_data_folder();
  if (!base || !ensure_folder(log_folder_under(*base))) return;
  append_dll_log_to(dll_log_path_under(*base), message);
}

}  // namespace tarnel
