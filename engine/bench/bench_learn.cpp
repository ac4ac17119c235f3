// Time of one learning (tarnel_ime_learn of a new word) as the user database
// grows: the user database is filled to each size, then new words are learned.
//   bench_learn <ciku.db> [learns per size]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnel_ime.h"

namespace {

constexpr const char* kUsage = "bench_learn <ciku.db> [learns per size, default 500]";
// User database sizes to measure; each size gets its own fresh data folder, so rows from one size
// never carry into the next.
constexpr long kSizes[] = {1000, 10000, 40000};

// Writes `count` user words straight into the user database, as years of
// typing would have left them.
bool fill_user_words(const std::filesystem::path& user_db, long count) {
  // All inserts run inside one transaction, and ok short-circuits each later step, so the first
  // failure skips the remaining inserts and the COMMIT.
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(user_db.string().c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  // Fixed weight, and seq takes the row number, so rows 1..count get distinct increasing values;
  // keys tianchong1, tianchong2, ... never match the ceshi keys learned later.
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO user_word(key,value,weight,seq) VALUES(?1,?2,100000,?3)", -1, &st,
                                nullptr) == SQLITE_OK;
  for (long i = 1; ok && i <= count; ++i) {
    const std::string key = "tianchong" + std::to_string(i), word = "填充" + std::to_string(i);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, word.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, i);
    // Reset readies the statement for the next binding; a failed step leaves the transaction
    // uncommitted, and closing the connection rolls it back.
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dict = bench::dictionary_argument(argc, argv, kUsage);
  if (!dict) return 2;
  // count_argument gives 0 only after printing the usage line, so 0 here means a bad argument.
  const long learns = bench::count_argument(argc, argv, 2, 500, kUsage);
  if (learns == 0) return 2;

  std::printf("%10s %8s %9s %9s\n", "user words", "learns", "p50 ms", "p99 ms");
  for (long size : kSizes) {
    const bench::FreshDataFolder data;
    // For ciku.db this is <data folder>/ciku.user.db.
    const auto user_db = data.path / (std::filesystem::path(dict).stem().string() + ".user.db");
    {
      const bench::QuietStderr quiet;
      // This throwaway load creates the user database and its table before fill_user_words inserts
      // into it; the fill must come before the timed load so the engine opens with the rows
      // already present.
      tarnel_ime_free(tarnel_ime_load(dict, 0));  // creates the user database
    }
    if (!fill_user_words(user_db, size)) {
      std::fprintf(stderr, "cannot fill %s\n", user_db.string().c_str());
      return 1;
    }
    TarnelEngine* h = nullptr;
    {
      const bench::QuietStderr quiet;
      h = tarnel_ime_load(dict, 0);
    }
    if (!h) {
      std::fprintf(stderr, "cannot load %s\n", dict);
      return 1;
    }
    std::vector<double> ms;
    for (long i = 0; i < learns; ++i) {
      // ceshi0, ceshi1, ... are distinct, so each call learns a word not yet in the user database.
      const std::string key = "ceshi" + std::to_string(i), word = "测试" + std::to_string(i);
      const auto start = std::chrono::steady_clock::now();
      tarnel_ime_learn(h, key.c_str(), word.c_str());
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    tarnel_ime_free(h);
    std::printf("%10ld %8ld %9.3f %9.3f\n", size, learns, bench::percentile(ms, 0.5), bench::percentile(ms, 0.99));
  }
  return 0;
}
