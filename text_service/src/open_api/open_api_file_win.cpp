#include "open_api/open_api_file_win.h"

#include <windows.h>

#include <algorithm>

#include "common/com_error_win.h"
#include "user_folders/user_folders.h"
#include "common/wide_win.h"

namespace tarnel {
namespace {

// A per-user folder that only its user may write: never C:\Temp or the
// current folder of whatever program hosts us.
std::optional<std::string> config_path() {
  const auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  return open_api_config_path_under(*base);
}

std::optional<std::string> read_file(const std::string& path) {
  HANDLE f = CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string data;
  char buf[4096];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(f, buf, sizeof buf, &n, nullptr)) && n > 0) data.append(buf, n);
  CloseHandle(f);
  if (!ok) return std::nullopt;
  return data;
}

Status make_folders(const std::string& folder) {
  const std::wstring wide = to_wide(folder);
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/') continue;
    const std::wstring prefix = wide.substr(0, i);
    if (prefix.empty() || prefix.back() == L':' || prefix.back() == L'\\') continue;  // root or "\\server"
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_ACCESS_DENIED) {
      return Status::failure(system_error_text(GetLastError()));
    }
  }
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Status::failure(system_error_text(GetLastError()));
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return Status::failure(system_error_text(ERROR_DIRECTORY));
  return Status::success();
}

// How long a replace is retried while another program holds the file.
constexpr ULONGLONG kReplaceRetryMs = 1000;

// Moves temp over target. While another writer's replace or a reader's open of
// the same file is under way the move fails with a sharing or access error for
// a moment: it is tried again, for at most kReplaceRetryMs.
bool move_over(const std::wstring& temp, const std::wstring& target) {
  const ULONGLONG deadline = GetTickCount64() + kReplaceRetryMs;
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 16)) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    const bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!transient || GetTickCount64() >= deadline) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
  }
}

Status replace_file(const std::string& path, const std::string& text) {
  const std::wstring target = to_wide(path);
  // Unique per writer, so two programs saving at once never share a temporary.
  const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                            std::to_wstring(GetCurrentThreadId()) + L".tmp";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Status::failure(system_error_text(GetLastError()));
  DWORD written = 0;
  const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && FlushFileBuffers(f);
  const DWORD write_error = GetLastError();
  CloseHandle(f);
  if (!ok) {
    DeleteFileW(temp.c_str());
    return Status::failure(system_error_text(write_error));
  }
  if (!move_over(temp, target)) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return Status::failure(system_error_text(error));
  }
  return Status::success();
}

}  // namespace

const OpenApiConfigStore& windows_open_api_store() {
  static const OpenApiConfigStore store{config_path, read_file, make_folders, replace_file};
  return store;
}

std::string open_api_config_path() { return config_path().value_or(std::string()); }

OpenApiConfig load_open_api_config() { return load_open_api_config(windows_open_api_store()); }

Status save_open_api_config(const OpenApiConfig& config) {
  return save_open_api_config(windows_open_api_store(), config);
}

}  // namespace tarnel
