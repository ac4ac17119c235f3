// A host that loads the engine library by path, as an application does, and
// leaves it in one of the orders a host may: for the tests of unloading and
// ending while a learning worker lives. TARNEL_IME_DATA names the data folder.
//   library_host unload <library> <ciku.db>: learns a word, unloads the
//       library without freeing the engine, lets the worker run, then ends
//   library_host free-unload <library> <ciku.db>: learns, frees, unloads, ends
//   library_host unload-exit <library> <ciku.db>: learns, unloads, ends at once
//   library_host exit-while-freeing <library> <ciku.db> <words>: learns
//       <words> words, frees the engine on another thread and ends the process
//       while that free waits (for another program's lock, say)
//   library_host fork-free <library> <ciku.db>: learns, lets the worker store
//       and wait, forks; the child frees the engine and ends; exit code 3 when
//       the child does not end in time
//   library_host fork-during-recovery <library> <ciku.db> <loaded file> <damaged file>:
//       loads (while the test holds the file), learns, writes "loaded" and
//       forks every few milliseconds, through the lock and after, until the
//       damaged file was set aside by the worker; each child learns a word of
//       its own, frees the engine and ends. Exit code 5 when a fork took
//       100 ms or more, 3 when a child did not end in time, 4 when it failed
// The tests hold the user database locked from another process where a case
// needs it (the library has its own SQLite, whose locks a host's would not meet).
// Exit code 0 when the host ran its case to the end.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>
#include <thread>

#include "tarnel_ime.h"

// The host leaves engines unfreed and threads running at its end on purpose,
// as applications do: no leak check under the sanitizers.
extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

struct Library {
  void* handle = nullptr;
  decltype(&tarnel_ime_load) load = nullptr;
  decltype(&tarnel_ime_learn) learn = nullptr;
  decltype(&tarnel_ime_free) free = nullptr;
};

template <class F>
void resolve(void* handle, F& out, const char* name) {
  out = reinterpret_cast<F>(dlsym(handle, name));
}

bool open_library(const char* path, Library& lib) {
  lib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) return false;
  resolve(lib.handle, lib.load, "tarnel_ime_load");
  resolve(lib.handle, lib.learn, "tarnel_ime_learn");
  resolve(lib.handle, lib.free, "tarnel_ime_free");
  return lib.load && lib.learn && lib.free;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int exit_while_freeing(Library& lib, TarnelEngine* e, int words) {
  for (int i = 0; i < words; ++i) {
    const std::string n = std::to_string(i);
    lib.learn(e, ("zi" + n).c_str(), ("字" + n).c_str());
  }
  std::thread([&lib, e] { lib.free(e); }).detach();
  pause_ms(50);  // the free is under way, waiting for the lock
  std::exit(0);
}

// Waits for the child to end, at most `limit`: 0 when it ended with 0, 3 when
// it had to be killed, 4 for any other end.
int child_ended(pid_t child, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 3;
    }
    pause_ms(1);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4;
}

int fork_free(Library& lib, TarnelEngine* e) {
  pause_ms(500);  // the worker stored the word and waits for the next
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    lib.free(e);
    _exit(0);
  }
  const int ended = child_ended(child, std::chrono::seconds(5));
  lib.free(e);
  return ended;
}

bool exists(const char* file) { return access(file, F_OK) == 0; }

void append_line(const char* file, const char* line) {
  if (std::FILE* out = std::fopen(file, "ab")) {
    std::fprintf(out, "%s\n", line);
    std::fclose(out);
  }
}

int fork_during_recovery(Library& lib, TarnelEngine* e, const char* loaded, const char* damaged) {
  // Held while the file is locked: the worker tries again every 0.1 s and
  // recovers the file as soon as it is free.
  lib.learn(e, "nihao", "你好");
  lib.learn(e, "fuqin", "父进程词");
  append_line(loaded, "loaded");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::chrono::steady_clock::duration slowest{};
  int after_recovery = 0;
  while (after_recovery < 5 && std::chrono::steady_clock::now() < until) {
    if (exists(damaged)) ++after_recovery;
    const auto before = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      lib.learn(e, "haizi", "子进程词");
      lib.free(e);
      _exit(0);
    }
    slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
    if (const int ended = child_ended(child, std::chrono::seconds(10)); ended != 0) return ended;
    pause_ms(5);
  }
  lib.free(e);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
  std::fprintf(stderr, "slowest fork: %lld ms\n", static_cast<long long>(ms));
  return ms < 100 && after_recovery == 5 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: library_host <case> <library> <ciku.db> [<words>]\n");
    return 2;
  }
  const std::string_view what = argv[1];
  Library lib;
  if (!open_library(argv[2], lib)) return 2;
  TarnelEngine* e = lib.load(argv[3], 0);
  if (!e) return 2;
  if (what == "exit-while-freeing" && argc >= 5) return exit_while_freeing(lib, e, std::atoi(argv[4]));
  if (what == "fork-during-recovery" && argc >= 6) return fork_during_recovery(lib, e, argv[4], argv[5]);
  lib.learn(e, "nihao", "你好");  // the worker starts
  if (what == "fork-free") return fork_free(lib, e);
  if (what == "free-unload") lib.free(e);
  dlclose(lib.handle);
  if (what == "unload") pause_ms(300);  // the worker runs on after the unload
  std::exit(0);
}
