// Loaded into a test's child programs (LD_PRELOAD) to kill one of them at a
// step of a user database's recovery, as a crash or a power cut would, or to
// fail some of its writes as a disk that is full for a moment does:
//   TARNEL_TEST_KILL_AT_STEP=<n>  the step before which the program dies
//   TARNEL_TEST_KILL_TOKEN=<file> made by the program that dies, so that only
//                                 one of them does
// A step is a rename of a file of a user database (*.user.db*), a sync of a
// recovery's copy (*.recovering*), and, once the program has taken either, a
// sync of a folder. Each program counts its own steps.
//   TARNEL_TEST_FAIL_WRITES=<name part>:<first>:<count>  the writes to a file
//                                 whose name holds the part, from the first
//                                 (counted from 1), fail with ENOSPC
#include <errno.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<long> steps{0};
std::atomic<bool> recovering{false};
std::atomic<long> writes{0};

bool names_user_db(const char* path) { return path && std::strstr(path, ".user.db"); }

std::string name_of(int fd);

// Counts a step and dies before it when it is the chosen one.
void step() {
  const char* at = std::getenv("TARNEL_TEST_KILL_AT_STEP");
  const char* token = std::getenv("TARNEL_TEST_KILL_TOKEN");
  if (!at || !token) return;
  if (steps.fetch_add(1) + 1 != std::atol(at)) return;
  const int fd = ::open(token, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::close(fd);
  ::raise(SIGKILL);
}

void step_if_recovery_file(int fd) {
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (name_of(fd).find(".recovering") != std::string::npos) {
    recovering = true;
    step();
  } else if (folder && recovering) {
    step();
  }
}

std::string name_of(int fd) {
  char link[64];
  char name[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return ::readlink(link, name, sizeof name - 1) > 0 ? name : "";
}

// Whether this write is one that fails.
bool write_fails(int fd) {
  const char* rule = std::getenv("TARNEL_TEST_FAIL_WRITES");
  if (!rule) return false;
  const std::string text = rule;
  const size_t colon = text.find(':'), second = text.find(':', colon + 1);
  if (colon == std::string::npos || second == std::string::npos) return false;
  if (name_of(fd).find(text.substr(0, colon)) == std::string::npos) return false;
  const long n = writes.fetch_add(1) + 1;
  const long first = std::atol(text.c_str() + colon + 1), count = std::atol(text.c_str() + second + 1);
  return n >= first && n < first + count;
}

void step_if_renaming(const char* from, const char* to) {
  if (!names_user_db(from) && !names_user_db(to)) return;
  recovering = true;
  step();
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  step_if_renaming(from, to);
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  step_if_renaming(from, to);
  return next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  step_if_renaming(from, to);
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(from_dir, from, to_dir, to, flags);
}

int fsync(int fd) {
  step_if_recovery_file(fd);
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  step_if_recovery_file(fd);
  return next<int (*)(int)>("fdatasync")(fd);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  if (write_fails(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  if (write_fails(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, size, at);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (write_fails(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

}  // extern "C"
