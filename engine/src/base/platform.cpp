/*
 * Wraps the operating-system calls the engine needs behind one interface that works in UTF-8 on
 * both Windows and POSIX: path conversion, environment lookup, whole-file reads, path comparison,
 * folder probing, non-replacing rename, folder sync and thread settings. Windows branches convert
 * to and from wide strings, while POSIX branches pass byte strings through. Logging goes through
 * log_line, which a LogCapture on the same thread redirects into a string. Captures nest because
 * each remembers the one it replaced and puts it back when destroyed.
 */
#include "base/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarnel {

// The bytes are taken as UTF-8 through a u8string, so on Windows the path decodes them as UTF-8
// instead of the active code page; path_to_utf8 reverses this.
std::filesystem::path path_from_utf8(std::string_view s) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string path_to_utf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::optional<std::string> get_env_utf8(const char* name) {
#ifdef _WIN32
  // Each byte of the name becomes one wide character, which keeps only ASCII names intact.
  std::wstring wname(name, name + std::char_traits<char>::length(name));
  // A null buffer of size zero asks for the needed size, terminating null included, so a value
  // "ab" gives 3; zero means unset.
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // A result not below the buffer size means the value grew between the two calls, so it is
  // treated as absent.
  if (got >= n) return std::nullopt;
  value.resize(got);
  // An empty value is returned as an empty string before conversion, because WideCharToMultiByte
  // with a length of zero fails.
  if (value.empty()) return std::string();
  // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the conversion, which then returns
  // absent rather than replacement characters.
  const int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(),
                                      static_cast<int>(value.size()), nullptr, 0, nullptr, nullptr);
  if (len <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), static_cast<int>(value.size()),
                      out.data(), len, nullptr, nullptr);
  return out;
#else
  const char* v = std::getenv(name);
  // On POSIX the bytes are returned unchanged, and only when they are already valid UTF-8.
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
#endif
}

std::optional<std::string> read_file(const std::filesystem::path& p) {
  // Plain C reads: a read error (a folder in the file's place, a failing disk)
  // comes back as an error instead of an exception from the stream buffer.
#ifdef _WIN32
  std::FILE* f = _wfopen(p.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(p.c_str(), "rb");
#endif
  if (!f) return std::nullopt;
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return data;
}

namespace {

// Falls back step by step: to the given path when absolute fails, and to the absolute one when
// weakly_canonical fails. weakly_canonical resolves links in the part that exists and keeps the
// rest as written.
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  if (ec) abs = p;
  std::filesystem::path canon = std::filesystem::weakly_canonical(abs, ec);
  return (ec ? abs : canon).lexically_normal();
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto ra = resolved(a), rb = resolved(b);
#ifdef _WIN32
  // The generic form turns '\' into '/'; TRUE makes the ordinal comparison ignore case.
  const std::wstring wa = ra.generic_wstring(), wb = rb.generic_wstring();
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
#else
  return ra == rb;
#endif
}

namespace {

// A name no other probe uses: process id, a counter of this process and a
// random part.
std::string probe_name() {
  // The counter keeps two probes of the same process apart even when the random device repeats a
  // value.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  return ".tarnel_write_probe." + std::to_string(pid) + "." + std::to_string(counter.fetch_add(1)) + "." +
         std::to_string(random());
}

}  // namespace

bool can_create_files_in(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / probe_name();
#ifdef _WIN32
  // Deleted by the system when the handle closes, whatever happens here.
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
#else
  // O_EXCL makes the open fail when the name is already taken instead of opening another process's
  // file.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
#endif
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  // With flags 0, MoveFileExW fails when the target exists.
  return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;  // no MOVEFILE_REPLACE_EXISTING
#else
  // One atomic step: the file never has two names, which other programs
  // opening it would refuse (a file with two links).
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS means the kernel or file system lacks the flag; any other error is a real
  // failure and is returned as such.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: what is at `to` is looked for first.
  std::error_code ec;
  // symlink_status looks at a link itself, so a dangling link at `to` also counts as taken; an
  // error while checking counts as taken too.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec)) || ec) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void sync_folder([[maybe_unused]] const std::filesystem::path& folder) {
#ifndef _WIN32
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or sync is ignored: the call is only a best effort.
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#endif
}

#ifdef _WIN32

bool is_absolute_path_text(std::string_view text) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // OR-ing with 0x20 folds an ASCII capital to lower case, so 'C' (0x43) becomes 'c' (0x63).
  // "C:\x" and "c:/x" pass, but the drive-relative "C:x" does not.
  const bool drive = text.size() >= 3 && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z') && text[1] == ':' &&
                     separator(text[2]);
  return drive || (text.size() >= 2 && separator(text[0]) && separator(text[1]));
}

#else

bool is_absolute_path_text(std::string_view text) { return text.starts_with('/'); }

#endif

namespace {

// One per thread, so a capture on one thread never takes lines logged by another thread.
thread_local std::string* g_captured_log = nullptr;

}  // namespace

// Saves the capture already in force so the destructor restores it, which lets captures nest.
LogCapture::LogCapture(std::string& into) : outer_(g_captured_log) { g_captured_log = &into; }

LogCapture::~LogCapture() { g_captured_log = outer_; }

void lower_this_thread_priority() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  // The nice value of one thread: Linux schedules threads as tasks.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
#endif
}

void keep_this_library_loaded() {
#ifdef _WIN32
  // The static lambda runs once per process. The pin flag keeps the module that contains this
  // function's address loaded until the process exits.
  static const bool pinned = [] {
    HMODULE self = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(&keep_this_library_loaded), &self) != 0;
  }();
  (void)pinned;
#endif
}

void log_line(std::string_view line) {
  if (g_captured_log) {
    // Captured lines are joined with "; ", so "a" then "b" gives "a; b".
    if (!g_captured_log->empty()) *g_captured_log += "; ";
    *g_captured_log += line;
    return;
  }
  // The line and its newline go out in a single fwrite, then a flush makes the line show at once
  // even when stderr is buffered.
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarnel
