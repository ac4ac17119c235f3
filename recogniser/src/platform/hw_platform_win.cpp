// Windows side of the recogniser's platform layer.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <utility>

#include "platform/hw_platform.h"

namespace tarnel::hw::platform {

const char* const kRuntimeFile = "onnxruntime.dll";
const char kPathSeparator = '\\';

// Measures the UTF-16 length with a first call, then converts into a buffer of exactly that size;
// an empty input returns early so no zero-length call is made.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

namespace {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD unless `strict`, which fails instead.
std::optional<std::string> narrow(const std::wstring& w, bool strict) {
  if (w.empty()) return std::string();
  const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  const int n = WideCharToMultiByte(CP_UTF8, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  // With `strict`, an unpaired surrogate makes the call return 0, which ends up as nullopt here.
  if (n <= 0) return std::nullopt;
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Text of a system error code with trailing newlines, carriage returns and spaces removed, or
// "error N" with the decimal code when the system gives no text.
std::string system_message(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  std::string s = narrow(w, false).value_or(std::string());
  return s.empty() ? "error " + std::to_string(code) : s;
}

// Sole owner of one handle, closed on destruction; INVALID_HANDLE_VALUE means none is held, and a
// move leaves that value in the source so the handle is closed once.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  ~FileHandle() {
    if (ok()) CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<std::string> log_file(const char* name) {
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local && *local)
    folder = std::wstring(local) + L"\\Tarnel\\logs";
  // Freed whether or not the call succeeded, as the shell requires; freeing a null pointer does
  // nothing.
  CoTaskMemFree(local);
  if (folder.empty()) return std::nullopt;
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  return narrow(folder + L"\\" + widen(name), false);
}

std::optional<std::string> env_value(const char* name) {
  const std::wstring wname = widen(name);
  // The first call only measures: it returns the length including the terminating null, or 0 for
  // an unset or empty variable, which the last error tells apart.
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    // Present but empty is still "set".
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The second call returns the length without the null, so "ab" gives 3 then 2; a value not below
  // n means the variable grew between the calls.
  if (got == 0 || got >= n) return got == 0 ? std::optional<std::string>(std::string()) : std::nullopt;
  value.resize(got);
  // Strict, so invalid UTF-16 yields nullopt, matching the valid-UTF-8 check on the POSIX side.
  return narrow(value, true);
}

std::optional<std::string> program_path() {
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  // A return equal to the buffer size means the path was cut short, so nothing is returned rather
  // than a partial path.
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return narrow(buf, false);
}

bool path_exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_absolute(const std::string& path) {
  // Absolute means a drive letter with a separator ("C:\x", "C:/x") or two leading separators
  // ("\\host\share"); "C:x" and "\x" depend on the current drive or folder.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

Result<std::string> read_file(const std::string& path) {
  FileHandle f(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
  if (!f.ok()) return Result<std::string>::failure(system_message(GetLastError()));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) return Result<std::string>::failure(system_message(GetLastError()));
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    out.append(buf, got);
  }
  return Result<std::string>::success(std::move(out));
}

namespace {

bool is_link(DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has every bit set, so it is excluded first; otherwise a missing path
  // would count as a link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Opens the file itself (never what a link names) for writing and keeps it
// only when neither it nor its folder is a reparse point.
FileHandle open_unlinked(const std::string& path, DWORD access) {
  const std::wstring wide = widen(path);
  const size_t cut = wide.find_last_of(L"\\/");
  if (cut != std::wstring::npos && is_link(GetFileAttributesW(wide.substr(0, cut).c_str())))
    return FileHandle(INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS creates a missing file, and FILE_FLAG_OPEN_REPARSE_POINT opens a link itself
  // rather than its target, so the check below sees what is at the path.
  FileHandle f(CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!f.ok() || !GetFileInformationByHandle(f.get(), &info) || is_link(info.dwFileAttributes))
    return FileHandle(INVALID_HANDLE_VALUE);
  return f;
}

bool write_all(const FileHandle& f, const void* data, size_t size) {
  DWORD written = 0;
  // One WriteFile call; a short write counts as failure, since `written` must equal the whole
  // size.
  return f.ok() && WriteFile(f.get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

bool append_to_file(const std::string& path, const std::string& text) {
  // With FILE_APPEND_DATA and no other write right, every write lands at the end of the file.
  return write_all(open_unlinked(path, FILE_APPEND_DATA), text.data(), text.size());
}

bool overwrite_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The file is opened without truncation and its pointer starts at 0, so SetEndOfFile empties it
  // before the bytes are written.
  const FileHandle f = open_unlinked(path, GENERIC_WRITE);
  // Truncated only once it is known to be the file itself.
  return f.ok() && SetEndOfFile(f.get()) && write_all(f, bytes.data(), bytes.size());
}

Library& Library::operator=(Library&& o) noexcept {
  if (this != &o) {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Library::~Library() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

Result<Library> Library::open(const std::string& path) {
  Library lib;
  // Its dependencies come from its own folder and System32: never from the
  // current folder or PATH, where anyone could leave a library of that name.
  lib.handle_ =
      LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!lib.handle_) return Result<Library>::failure(system_message(GetLastError()));
  return Result<Library>::success(std::move(lib));
}

void* Library::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void use_binary_stdio() {
  // Binary mode stops the C runtime from turning "\n" into "\r\n" on output and "\r\n" into "\n"
  // on input.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Loads that give no search flags of their own then look in System32 only; Library::open passes
// its own flags, adding the loaded library's folder.
void restrict_library_search() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace tarnel::hw::platform
