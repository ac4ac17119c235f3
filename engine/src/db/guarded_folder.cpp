/*
 * Keeps a process-wide list of guarded user database paths and puts a hook in the open call of
 * SQLite's default VFS (CreateFileW on Windows, open elsewhere). Every file SQLite opens passes
 * through the hook. A name that is a guarded path, or that path followed by '-' and a suffix, is
 * opened without following a link at the name and is then checked by refusal_of_open_file. A
 * refused handle is closed and reported as an access error. install_sqlite_open_check must run
 * before connections open, and guard_sqlite_opens_of stores each path in the form SQLite names
 * files, so matching is a plain prefix test.
 */
#include "db/guarded_folder.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/own_file.h"
#include "base/platform.h"

#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tarnel {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
using Text = std::wstring;
constexpr wchar_t kSeparators[] = L"\\/";
// Windows names a file the same in either case; SQLite may put \\?\ before
// a long name.
Text comparable(Text text) {
  if (text.starts_with(L"\\\\?\\")) text.erase(0, 4);
  std::replace(text.begin(), text.end(), L'/', L'\\');
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
  return text;
}
#else
using Text = std::string;
constexpr char kSeparators[] = "/";
// Elsewhere, names compare byte for byte.
Text comparable(Text text) { return text; }
#endif

// The user databases guarded, each as SQLite names it; their companions are
// named by a suffix after '-' (-wal, -shm, -journal, a super-journal's -mj…).
struct Guarded {
  // Held while files is read or extended, because engines guard and open from several threads.
  std::mutex lock;
  std::vector<Text> files;
};

// Never destroyed: a worker may still open files while the process ends.
Guarded& guarded() {
  static Guarded* g = new Guarded;
  return *g;
}

bool file_is_guarded(Text file) {
  file = comparable(std::move(file));
  Guarded& g = guarded();
  std::lock_guard hold(g.lock);
  return std::any_of(g.files.begin(), g.files.end(), [&](const Text& database) {
    // With "/d/u.db" guarded, the names "/d/u.db" and "/d/u.db-wal" match, but "/d/u.dbx" and
    // "/d/u.db.bak" do not.
    return file.starts_with(database) && (file.size() == database.size() || file[database.size()] == '-');
  });
}

#ifdef _WIN32
using CreateFileFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
CreateFileFn real_create_file = nullptr;

HANDLE WINAPI checked_create_file(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                                  DWORD disposition, DWORD flags, HANDLE model) {
  if (!name || !file_is_guarded(name)) return real_create_file(name, access, share, attributes, disposition, flags, model);
  // The reparse-point flag opens a link itself instead of its target, so the check sees the link.
  HANDLE h = real_create_file(name, access, share, attributes, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, model);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!refusal_of_open_file(h).empty()) {
    CloseHandle(h);
    // SQLite then treats the file as one it cannot open.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

void install_check() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // Without system-call overrides the check is not installed, and opens go through unchecked.
  if (!vfs || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
  // The original is kept before it is replaced, so the hook can call through to it.
  real_create_file = reinterpret_cast<CreateFileFn>(vfs->xGetSystemCall(vfs, "CreateFileW"));
  if (real_create_file)
    vfs->xSetSystemCall(vfs, "CreateFileW", reinterpret_cast<sqlite3_syscall_ptr>(&checked_create_file));
}

Text resolved(const fs::path& folder) {
  std::error_code ec;
  const fs::path abs = fs::absolute(folder, ec);
  return comparable((ec ? folder : abs).lexically_normal().wstring());
}
#else
using OpenFn = int (*)(const char*, int, int);
OpenFn real_open = nullptr;

int checked_open(const char* name, int flags, int mode) {
  if (!name || !file_is_guarded(name)) return real_open(name, flags, mode);
  // O_NOFOLLOW makes the open fail when the last part of the name is a link.
  const int fd = real_open(name, flags | O_NOFOLLOW, mode);
  if (fd < 0) return fd;
  if (!refusal_of_open_file(fd).empty()) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

void install_check() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs || !vfs->xGetSystemCall || !vfs->xSetSystemCall) return;
  real_open = reinterpret_cast<OpenFn>(vfs->xGetSystemCall(vfs, "open"));
  if (real_open) vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&checked_open));
}

// SQLite names files by their full path with every link resolved.
Text resolved(const fs::path& folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  // canonical fails for a missing folder; the absolute path stands in.
  return (ec ? fs::absolute(folder, ec) : real).lexically_normal().string();
}
#endif

}  // namespace

void install_sqlite_open_check() {
  static std::once_flag installed;
  std::call_once(installed, install_check);
}

void guard_sqlite_opens_of(const fs::path& database) {
  install_sqlite_open_check();
  Text text = resolved(database.parent_path());
  while (!text.empty() && Text(kSeparators).find(text.back()) != Text::npos) text.pop_back();
#ifdef _WIN32
  // On Windows the file name is folded like the folder; on other systems the name is used as
  // given, without resolving any link at it.
  text += L'\\' + comparable(database.filename().wstring());
#else
  text += '/' + database.filename().string();
#endif
  Guarded& g = guarded();
  std::lock_guard hold(g.lock);
  // Guarding the same database twice adds it once.
  if (std::find(g.files.begin(), g.files.end(), text) == g.files.end()) g.files.push_back(std::move(text));
}

bool is_guarded_file(std::string_view sqlite_file_name) {
#ifdef _WIN32
  // The UTF-8 name is widened so it is compared in the same folded form as the stored paths.
  return file_is_guarded(path_from_utf8(std::string(sqlite_file_name)).wstring());
#else
  return file_is_guarded(Text(sqlite_file_name));
#endif
}

}  // namespace tarnel
