// Loaded into a test's child programs (LD_PRELOAD) to kill one of them at a
// step of a user database's recovery, as a crash or a power cut would:
//   TARNEL_TEST_KILL_AT_STEP=<n>  the step before which the program dies
//   TARNEL_TEST_KILL_TOKEN=<file> made by the program that dies, so that only
//                                 one of them does
// A step is a rename of a file of a user database (*.user.db*), a sync of a
// recovery's copy (*.recovering*), and, once the program has taken either, a
// sync of a folder. Each program counts its own steps.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> steps{0};
std::atomic<bool> recovering{false};

bool names_user_db(const char* path) { return path && std::strstr(path, ".user.db"); }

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
  char link[64];
  char name[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, name, sizeof name - 1);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if (n > 0 && std::strstr(name, ".recovering")) {
    recovering = true;
    step();
  } else if (folder && recovering) {
    step();
  }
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

}  // extern "C"
