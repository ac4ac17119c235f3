#include "feedback/feedback_win.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/environment_win.h"
#include "common/module_refs.h"
#include "common/file_io_win.h"
#include "user_folders/user_folders.h"
#include "common/own_module_win.h"
#include "common/product_links.h"
#include "common/thread_entry_win.h"
#include "common/wide_win.h"
#include "debug_log/debug_log.h"
#include "feedback/feedback_package.h"
#include "state/secure_mode.h"

namespace tarnel {
namespace {

void log_feedback(const std::string& message) { append_dll_log("[feedback] " + message); }

std::string last_error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n && text ? from_wide(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out + " (os error " + std::to_string(code) + ")";
}

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// The user's temporary folder as the system reports it, however long; when the
// system names none, the user's own local application-data folder, never a
// folder at the root of a drive that others can create. Empty when neither is known.
std::string temp_dir() {
  std::wstring buf(GetTempPathW(0, nullptr), L'\0');
  const DWORD n = buf.empty() ? 0 : GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n > 0 && n < buf.size()) return from_wide(std::wstring_view(buf.data(), n));
  return local_app_data_folder().value_or("");
}

bool is_dir(const std::string& path) {
  const DWORD a = GetFileAttributesW(to_wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A set, non-empty variable.
std::optional<std::string> env_text(const char* name) {
  auto value = environment_utf8(name);
  if (value && value->empty()) value.reset();
  return value;
}

// A path as the package and the log show it, without the account name.
std::string shown_path(const std::string& path) {
  return path_without_account(path, local_app_data_folder(), env_text("USERPROFILE"));
}

std::string local_stamp() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return feedback_stamp({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
}

// Time the fallback's PowerShell gets to write the archive, and to end once told to.
constexpr DWORD kPowerShellWaitMs = 60000;
constexpr DWORD kPowerShellEndMs = 5000;

std::string system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buf[MAX_PATH] = {};
  const UINT n = get(buf, MAX_PATH);
  return n && n < MAX_PATH ? from_wide(std::wstring_view(buf, n)) : std::string("C:\\Windows");
}

UINT windows_dir(LPWSTR b, UINT n) { return GetWindowsDirectoryW(b, n); }
UINT system_dir(LPWSTR b, UINT n) { return GetSystemDirectoryW(b, n); }

std::uint64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(to_wide(path).c_str(), GetFileExInfoStandard, &d)) return 0;
  return (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// Creates a new folder under base named prefix plus a unique suffix.
std::optional<std::string> create_unique_folder(const std::string& base, const std::string& prefix) {
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string path = join_windows_path(
        base, prefix + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(attempt));
    if (CreateDirectoryW(to_wide(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

void delete_tree(const std::string& path) {
  WIN32_FIND_DATAW d{};
  HANDLE find = FindFirstFileW(to_wide(join_windows_path(path, "*")).c_str(), &d);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = d.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string child = join_windows_path(path, from_wide(name));
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        delete_tree(child);
      } else {
        DeleteFileW(to_wide(child).c_str());
      }
    } while (FindNextFileW(find, &d));
    FindClose(find);
  }
  RemoveDirectoryW(to_wide(path).c_str());
}

bool write_file(const std::string& path, const std::string& bytes) {
  OwnedHandle f(CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return false;
  DWORD written = 0;
  return WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Writes the entries as files of a fresh work folder and lets PowerShell zip them.
std::optional<std::string> powershell_fallback(const std::vector<ZipEntry>& entries, const std::string& archive) {
  const auto seconds = std::max<long long>(0, static_cast<long long>(std::time(nullptr)));
  const auto work = create_unique_folder(temp_dir(), "tarnel_fb_" + std::to_string(seconds));
  if (!work || !CreateDirectoryW(to_wide(join_windows_path(*work, "logs")).c_str(), nullptr)) return std::nullopt;
  for (const ZipEntry& e : entries) {
    if (!write_file(join_windows_path(*work, entry_relative_path(e.name)), e.data)) return std::nullopt;
  }
  const std::string powershell =
      join_windows_path(system_folder(system_dir), "WindowsPowerShell\\v1.0\\powershell.exe");
  std::wstring command = to_wide(quote_command_line_argument(powershell) + " -NoProfile -Command " +
                                 quote_command_line_argument(compress_archive_command(*work, archive)));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle of the host application is passed on to the child.
  if (!CreateProcessW(to_wide(powershell).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return std::nullopt;
  }
  OwnedHandle process(pi.hProcess);
  OwnedHandle thread(pi.hThread);
  DWORD code = 1;
  if (WaitForSingleObject(process.get(), kPowerShellWaitMs) != WAIT_OBJECT_0) {
    log_feedback("powershell did not end within " + std::to_string(kPowerShellWaitMs / 1000) + " s, ended");
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), kPowerShellEndMs);
  } else {
    GetExitCodeProcess(process.get(), &code);
  }
  delete_tree(*work);
  if (code == 0 && GetFileAttributesW(to_wide(archive).c_str()) != INVALID_FILE_ATTRIBUTES) return archive;
  log_feedback("powershell fallback also failed");
  return std::nullopt;
}

// The archive written to a file, and whether the file was created (so that a
// failure knows whether a partial archive of its own is left).
struct ZipFileOutcome {
  Status status;
  bool created = false;
  bool existed = false;
};

ZipFileOutcome write_zip_file(const std::string& path, const std::vector<ZipEntry>& entries, ZipCreate how) {
  ZipFileOutcome r;
  OwnedHandle f(CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                            how == ZipCreate::CreateNew ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) {
    const DWORD code = GetLastError();
    r.existed = code == ERROR_FILE_EXISTS;
    r.status = Status::failure(last_error_text(code));
    return r;
  }
  r.created = true;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const ZipTime stamp = zip_time(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  r.status = write_zip_records(entries, stamp, [&](std::string_view bytes) {
    DWORD written = 0;
    if (!WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      return Status::failure(last_error_text(GetLastError()));
    if (written != bytes.size()) return Status::failure(last_error_text(ERROR_WRITE_FAULT));
    return Status::success();
  });
  return r;
}

DWORD WINAPI feedback_thread(void* module) {
  // An exception ends the package only.
  run_at_thread_entry(feedback_worker,
                      [](const char* what) { log_feedback(std::string("package ended by an exception: ") + what); });
  module_release();
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

Status write_zip(const std::string& path, const std::vector<ZipEntry>& entries, ZipCreate how) {
  return write_zip_file(path, entries, how).status;
}

std::string desktop_dir() { return feedback_desktop_dir(env_text("USERPROFILE"), temp_dir(), is_dir); }

std::optional<std::string> build_feedback_zip() {
  const std::string stamp = local_stamp();
  const std::string folder = desktop_dir();
  if (folder.empty()) {
    log_feedback("no folder for the package: neither a desktop nor a temporary folder is known");
    return std::nullopt;
  }
  std::string path = join_windows_path(folder, feedback_archive_name(stamp, 1));
  log_feedback("build start -> " + shown_path(path));

  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  const std::string log_path = dll_log_path().value_or("");
  const auto log_tail = log_path.empty() ? std::nullopt : read_file_tail(log_path, kFeedbackLogTailBytes);
  const auto entries =
      feedback_entries(system_info_text(local_stamp(), si.dwNumberOfProcessors), shown_path(log_path), log_tail);

  // A name another package holds already is left to it: the next free one is taken.
  ZipFileOutcome written = write_zip_file(path, entries, ZipCreate::CreateNew);
  for (int attempt = 2; written.existed && attempt <= 100; ++attempt) {
    path = join_windows_path(folder, feedback_archive_name(stamp, attempt));
    written = write_zip_file(path, entries, ZipCreate::CreateNew);
  }
  if (written.status.ok()) {
    log_feedback("build done entries=" + std::to_string(entries.size()) + " size=" + std::to_string(file_size(path)));
    return path;
  }
  log_feedback("write_zip FAIL " + written.status.error() + ", trying powershell fallback");
  // A partial archive of ours goes; a file another package holds stays.
  if (written.created) DeleteFileW(to_wide(path).c_str());
  if (written.existed) return std::nullopt;
  return powershell_fallback(entries, path);
}

void open_forum() {
  if (secure_mode_active()) return;
  ShellExecuteW(nullptr, L"open", to_wide(kForumUrl).c_str(), nullptr, nullptr, SW_SHOW);
}

void feedback_worker() {
  const auto archive = build_feedback_zip();
  if (secure_mode_active()) {
    log_feedback("secure desktop: forum page and Explorer not opened");
    return;
  }
  open_forum();
  if (!archive) return;
  const std::string explorer = join_windows_path(system_folder(windows_dir), "explorer.exe");
  const std::wstring params = L"/select,\"" + to_wide(*archive) + L"\"";
  ShellExecuteW(nullptr, nullptr, to_wide(explorer).c_str(), params.c_str(), nullptr, SW_SHOW);
  show_package_location(*archive);
}

void show_package_location(const std::string& archive) {
  // Explorer may not show the file (or not come to the front): the user is told where it is.
  MessageBoxW(nullptr, to_wide(feedback_saved_message(archive)).c_str(), kFeedbackNoticeTitle,
              MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

void start_feedback_package() {
  // The code stays mapped while the thread runs, whatever the host unloads.
  HMODULE module = pin_own_module();
  module_add_ref();
  HANDLE thread = CreateThread(nullptr, 0, feedback_thread, module, 0, nullptr);
  if (!thread) std::abort();  // no thread for the package: an internal fault
  CloseHandle(thread);
}

}  // namespace tarnel
