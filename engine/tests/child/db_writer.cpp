// A process that writes to the engine's databases until it is killed, for the
// tests that kill writers in the middle of a commit.
//   db_writer edit  <ciku.db> <progress file>: edits the dictionary's phrase table
//                   (add, then delete) over and over
//   db_writer learn <ciku.db> <progress file>: adds user words over and over
//   db_writer words <ciku.db> <pinyin>: prints the user's words and the
//                   candidates of the pinyin, one line each, and ends
//   db_writer learn-exit <ciku.db> <lock state file> <seconds> <progress file> [leave]:
//                   learns a word and adds one as the word manager does,
//                   writes "learned", waits until the lock state file says
//                   "released", then <seconds> more, with "leave" asks the
//                   engine to store what it holds as a text service does as it
//                   deactivates, writes "exiting" and ends without freeing the
//                   engine, as an application does
//   db_writer hold  <database> writers|everyone <seconds> <ready file>: holds
//                   the database locked as another program would (the sqlite3
//                   shell, a database browser), against writers only (a write
//                   transaction in write-ahead-log mode) or against readers
//                   too (exclusive locking mode); writes "locked" to the ready
//                   file once it holds the lock and "released" after; with a
//                   last argument "garble", overwrites a page in the middle of
//                   the file with noise before it lets go, as a bad sector
//                   found by the next program would
//   db_writer add <ciku.db> <start file> <tag> <count> <progress file>: waits
//                   until the start file exists, loads, adds <count> words of
//                   its own (named by <tag>) as the word manager does,
//                   appends each one acknowledged, frees the engine and ends
//   db_writer hold-add <ciku.db> <ready file> <go file> <tag> <count> <progress file>:
//                   loads and adds a word as the word manager does (so it
//                   holds the user database open), writes "loaded" to the
//                   ready file, waits until the go file exists, adds <count>
//                   words of its own as add does, frees the engine and ends
//   db_writer type <ciku.db> <progress file> <interval ms>: learns a word every
//                   <interval ms>, as a typist choosing candidates, until
//                   killed; appends each word once learned
//   db_writer many <ciku.db> <engines> <words> <descriptors> <log file>: with
//                   at most <descriptors> open files, loads <engines> engines,
//                   learns <words> words in each and ends without freeing
//                   them, its log in <log file>, ended by "loaded <n>"
// After each finished write it appends one line to the progress file: for
// learn, the key and word that were acknowledged. Numbering goes on from the
// lines already there, so every run writes words of its own.
#include <sqlite3.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_ime.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: db_writer edit|learn <ciku.db> <progress file> | words <ciku.db> <pinyin> | "
               "hold <database> writers|everyone <seconds> <ready file> [garble] | "
               "add <ciku.db> <start file> <tag> <count> <progress file> | "
               "hold-add <ciku.db> <ready file> <go file> <tag> <count> <progress file> | "
               "learn-exit <ciku.db> <lock state file> <seconds> <progress file> [leave] | "
               "type <ciku.db> <progress file> <interval ms> | many <ciku.db> <engines> <words> <descriptors> <log>\n");
  return 2;
}

void append_line(const char* file, const char* line) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << '\n';
}

// Noise over the page in the middle of the file (its own pages only: the
// change the holder made is in the log or the cache, written at the commit).
void garble_middle_page(const char* database, sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  long page = 4096;
  if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    page = static_cast<long>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  std::fstream io(database, std::ios::binary | std::ios::in | std::ios::out);
  io.seekg(0, std::ios::end);
  const long middle = static_cast<long>(io.tellg()) / page / 2;
  io.seekp(middle * page);
  unsigned noise = 7;
  for (long i = 0; i < page; ++i) io.put(static_cast<char>((noise = noise * 1103515245u + 12345u) >> 16));
}

int hold(const char* database, const std::string& against, int seconds, const char* ready, bool garble) {
  // A write in exclusive locking mode keeps the lock on the file itself until
  // the connection closes, so readers stay out too.
  const char* lock = against == "writers" ? "BEGIN IMMEDIATE;"
                                          : "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, lock, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('held by', 'db_writer')", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot lock %s: %s\n", database, sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  append_line(ready, "locked");
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (garble) garble_middle_page(database, db);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  append_line(ready, "released");
  return 0;
}

bool file_holds_line(const char* file, const std::string& wanted) {
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (line == wanted) return true;
  return false;
}

int learn_then_exit(const char* dict, const char* lock_state, int seconds, const char* progress, bool leave) {
  // Kept where a leak checker finds it: the application never frees it.
  static TarnelEngine* h = tarnel_ime_load(dict, 0);
  if (!h) return 1;
  tarnel_ime_learn(h, "tuichu", "退出词");
  if (tarnel_ime_user_add(h, "zancun", "暂存词") != 2) return 1;
  append_line(progress, "learned");
  while (!file_holds_line(lock_state, "released")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (leave && tarnel_ime_store_held(h, 1000) != 0) return 1;
  append_line(progress, "exiting");
  return 0;  // the engine is never freed
}

bool wait_for_file(const char* file) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::ifstream(file).good()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void add_tagged(TarnelEngine* h, const std::string& tag, int count, const char* progress) {
  for (int i = 0; i < count; ++i) {
    const std::string key = "jiaru" + std::to_string(i);
    const std::string word = "加入" + tag + "_" + std::to_string(i);
    if (tarnel_ime_user_add(h, key.c_str(), word.c_str()) == 1) append_line(progress, word.c_str());
  }
}

int add_words(const char* dict, const char* start, const std::string& tag, int count, const char* progress) {
  if (!wait_for_file(start)) return 1;
  TarnelEngine* h = tarnel_ime_load(dict, 0);
  if (!h) return 1;
  add_tagged(h, tag, count, progress);
  tarnel_ime_free(h);
  return 0;
}

int hold_then_add(const char* dict, const char* ready, const char* go, const std::string& tag, int count,
                  const char* progress) {
  TarnelEngine* h = tarnel_ime_load(dict, 0);
  if (!h || tarnel_ime_user_add(h, "xianci", "先词") != 1) return 1;
  append_line(ready, "loaded");
  if (!wait_for_file(go)) return 1;
  add_tagged(h, tag, count, progress);
  tarnel_ime_free(h);
  return 0;
}

int type_steadily(const char* dict, const char* progress, int interval_ms) {
  static TarnelEngine* h = tarnel_ime_load(dict, 0);  // never freed: the process is killed
  if (!h) return 1;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0;; ++i) {
    const std::string key = "daz" + std::to_string(i);
    const std::string word = "打字" + std::to_string(i);
    tarnel_ime_learn(h, key.c_str(), word.c_str());
    append_line(progress, word.c_str());
    next += std::chrono::milliseconds(interval_ms);
    std::this_thread::sleep_until(next);
  }
}

#ifndef _WIN32
int many_engines(const char* dict, int engines, int words, int descriptors, const char* log) {
  const rlimit limit{static_cast<rlim_t>(descriptors), static_cast<rlim_t>(descriptors)};
  const int log_fd = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || log_fd < 0 || dup2(log_fd, 2) < 0) return 1;
  close(log_fd);
  // Never freed, the end of the process stores: kept where a leak checker finds them.
  static auto* loaded_engines = new std::vector<TarnelEngine*>;
  int loaded = 0;
  for (int e = 0; e < engines; ++e) {
    TarnelEngine* h = tarnel_ime_load(dict, 0);
    if (!h) continue;
    loaded_engines->push_back(h);
    ++loaded;
    for (int i = 0; i < words; ++i) {
      const std::string key = "duo" + std::to_string(e) + "x" + std::to_string(i);
      tarnel_ime_learn(h, key.c_str(), ("多" + std::to_string(e) + "_" + std::to_string(i)).c_str());
    }
  }
  std::fprintf(stderr, "loaded %d\n", loaded);
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 6 || (argc == 7 && std::strcmp(argv[6], "garble") == 0)) && std::strcmp(argv[1], "hold") == 0)
    return hold(argv[2], argv[3], std::atoi(argv[4]), argv[5], argc == 7);
  if ((argc == 6 || (argc == 7 && std::strcmp(argv[6], "leave") == 0)) && std::strcmp(argv[1], "learn-exit") == 0)
    return learn_then_exit(argv[2], argv[3], std::atoi(argv[4]), argv[5], argc == 7);
  if (argc == 8 && std::strcmp(argv[1], "hold-add") == 0)
    return hold_then_add(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]), argv[7]);
#ifndef _WIN32
  if (argc == 7 && std::strcmp(argv[1], "many") == 0)
    return many_engines(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), argv[6]);
#endif
  if (argc == 5 && std::strcmp(argv[1], "type") == 0) return type_steadily(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 7 && std::strcmp(argv[1], "add") == 0)
    return add_words(argv[2], argv[3], argv[4], std::atoi(argv[5]), argv[6]);
  if (argc != 4) return usage();
  const bool edit = std::strcmp(argv[1], "edit") == 0;
  const bool words = std::strcmp(argv[1], "words") == 0;
  if (!edit && !words && std::strcmp(argv[1], "learn") != 0) return usage();
  TarnelEngine* h = tarnel_ime_load(argv[2], 0);
  if (!h) {
    std::fprintf(stderr, "cannot load %s\n", argv[2]);
    return 1;
  }
  if (words) {
    for (char* text : {tarnel_ime_user_list(h), tarnel_ime_query(h, argv[3])}) {
      std::printf("%s\n", text);
      tarnel_ime_free_string(text);
    }
    tarnel_ime_free(h);
    return 0;
  }
  long first = 0;
  {
    std::ifstream earlier(argv[3], std::ios::binary);
    for (std::string line; std::getline(earlier, line);) ++first;
  }
  std::FILE* progress = std::fopen(argv[3], "ab");
  if (!progress) return 1;
  for (long i = first;; ++i) {
    const std::string key = "ceshi" + std::to_string(i);
    const std::string word = "测试" + std::to_string(i);
    if (edit) {
      tarnel_ime_main_upsert(h, key.c_str(), word.c_str(), 100 + i);
      tarnel_ime_main_delete(h, key.c_str(), word.c_str());
    } else if (tarnel_ime_user_add(h, key.c_str(), word.c_str()) != 1) {
      continue;
    }
    std::fprintf(progress, "%s\t%s\n", key.c_str(), word.c_str());
    std::fflush(progress);
  }
}
