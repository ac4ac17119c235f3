// A process that writes to the engine's databases until it is killed, for the
// tests that kill writers in the middle of a commit.
//   db_writer edit  <ciku.db> <progress file>: edits the dictionary's phrase table
//                   (add, then delete) over and over
//   db_writer learn <ciku.db> <progress file>: adds user words over and over
//   db_writer words <ciku.db> <pinyin>: prints the user's words and the
//                   candidates of the pinyin, one line each, and ends
// After each finished write it appends one line to the progress file: for
// learn, the key and word that were acknowledged. Numbering goes on from the
// lines already there, so every run writes words of its own.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tarnel_ime.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: db_writer edit|learn <ciku.db> <progress file> | words <ciku.db> <pinyin>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
