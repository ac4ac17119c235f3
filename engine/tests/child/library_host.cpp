// A host that loads the engine library by path, as an application does, and
// leaves it in one of the orders a host may: for the tests of unloading and
// ending while a learning worker lives. TARNEL_IME_DATA names the data folder.
//   library_host unload <library> <ciku.db> <user db>: holds the user database
//       locked, learns a word, unloads the library without freeing the
//       engine, lets the worker try again, releases the lock, then ends
//   library_host free-unload <library> <ciku.db>: learns, frees, unloads, ends
//   library_host unload-exit <library> <ciku.db>: learns, unloads, ends at once
//   library_host exit-while-freeing <library> <ciku.db> <user db> <words>:
//       holds the user database locked, learns <words> words, frees the
//       engine on another thread and ends the process while that free waits
//       for the lock (released on a third thread a moment later)
//   library_host fork-free <library> <ciku.db>: learns, forks; the child frees
//       the engine and ends; exit code 3 when the child does not end in time
// Exit code 0 when the host ran its case to the end.
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "tarnel_ime.h"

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

// Holds the user database against writers until released.
struct WriteLock {
  sqlite3* db = nullptr;
  explicit WriteLock(const char* path) {
    if (sqlite3_open(path, &db) != SQLITE_OK || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      std::exit(2);
  }
  void release() {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

int exit_while_freeing(Library& lib, TarnelEngine* e, const char* user_db, int words) {
  WriteLock lock(user_db);
  for (int i = 0; i < words; ++i) {
    const std::string n = std::to_string(i);
    lib.learn(e, ("zi" + n).c_str(), ("字" + n).c_str());
  }
  std::thread([&lib, e] { lib.free(e); }).detach();
  std::thread([lock]() mutable {
    pause_ms(300);
    lock.release();
  }).detach();
  pause_ms(50);  // the free is under way, waiting for the lock
  std::exit(0);
}

int fork_free(Library& lib, TarnelEngine* e) {
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    lib.free(e);
    _exit(0);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 3;
    }
    pause_ms(10);
  }
  lib.free(e);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: library_host <case> <library> <ciku.db> [<user db> <words>]\n");
    return 2;
  }
  const std::string_view what = argv[1];
  Library lib;
  if (!open_library(argv[2], lib)) return 2;
  TarnelEngine* e = lib.load(argv[3], 0);
  if (!e) return 2;
  if (what == "exit-while-freeing" && argc >= 6) return exit_while_freeing(lib, e, argv[4], std::atoi(argv[5]));
  if (what == "unload" && argc >= 5) {
    WriteLock lock(argv[4]);
    lib.learn(e, "nihao", "你好");
    dlclose(lib.handle);
    pause_ms(300);  // the worker tries again after the unload
    lock.release();
    pause_ms(300);
    std::exit(0);
  }
  lib.learn(e, "nihao", "你好");  // the worker starts
  if (what == "fork-free") return fork_free(lib, e);
  if (what == "free-unload") lib.free(e);
  dlclose(lib.handle);
  std::exit(0);
}
