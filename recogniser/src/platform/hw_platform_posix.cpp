// POSIX side of the recogniser's platform layer (native builds and tests).
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "platform/hw_platform.h"

namespace tarnel::hw::platform {

const char* const kRuntimeFile = "libonnxruntime.so.1";
const char kPathSeparator = '/';

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

namespace {

// The home folder of the user the program runs as: HOME, else the account's
// entry; only the entry for a set-ID program, whose environment another user chose.
std::optional<std::string> home_folder() {
  if (auto home = env_value("HOME"); home && is_absolute(*home) && !runs_elevated()) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  std::string buf(16384, '\0');
  if (getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return std::nullopt;
  std::string dir = found->pw_dir;
  if (!is_absolute(dir)) return std::nullopt;
  return dir;
}

// Creates each missing part of the folder for this user alone, and keeps the
// folder only when it is a real folder (not a link) that this user owns:
// another user's folder, or a link planted in its place, would take the lines.
bool make_own_folder(const std::string& folder) {
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st;
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

std::optional<std::string> log_file(const char* name) {
  // The user's state folder: a shared one such as /tmp would let another user
  // receive the lines, or block the writer with a FIFO of the same name.
  std::string base;
  if (auto state = env_value("XDG_STATE_HOME"); state && is_absolute(*state) && !runs_elevated()) {
    base = *state;
  } else if (auto home = home_folder()) {
    base = *home + "/.local/state";
  } else {
    return std::nullopt;
  }
  const std::string folder = base + "/tarnel/logs";
  if (!make_own_folder(folder)) return std::nullopt;
  return folder + "/" + name;
}

std::optional<std::string> program_path() {
  std::string buf(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<std::string>::failure(std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Result<std::string>::failure("read error");
  return Result<std::string>::success(ss.str());
}

namespace {

// Opens a regular file for writing without following a link at the file
// itself or at its folder; -1 when refused or failed. A FIFO or a device at
// the path is refused too, and opening never waits for a FIFO's reader.
int open_unlinked(const std::string& path, int flags) {
  struct stat st;
  const std::string folder = parent_folder(path);
  if (!folder.empty() && (lstat(folder.c_str(), &st) != 0 || S_ISLNK(st.st_mode))) return -1;
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_and_close(int fd, const void* data, size_t size) {
  if (fd < 0) return false;
  const bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  return ok;
}

}  // namespace

bool append_to_file(const std::string& path, const std::string& text) {
  return write_and_close(open_unlinked(path, O_APPEND), text.data(), text.size());
}

bool overwrite_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_and_close(open_unlinked(path, O_TRUNC), bytes.data(), bytes.size());
}

Library& Library::operator=(Library&& o) noexcept {
  if (this != &o) {
    if (handle_) dlclose(handle_);
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

Result<Library> Library::open(const std::string& path) {
  Library lib;
  lib.handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle_) {
    const char* e = dlerror();
    return Result<Library>::failure(e ? e : "cannot load");
  }
  return Result<Library>::success(std::move(lib));
}

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void use_binary_stdio() {}

void restrict_library_search() {}

}  // namespace tarnel::hw::platform
