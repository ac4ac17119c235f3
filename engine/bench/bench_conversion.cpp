// Sentence conversion accuracy and time over check sets of "hanzi<TAB>pin yin" lines:
// tarnel_ime_smart_sentence on the letters without spaces, compared with the hanzi.
//   bench_conversion <ciku.db> <set.tsv> [<set.tsv> ...] [--min-chars <percent>]
// Character accuracy = equal characters at equal positions / all characters;
// sentence accuracy = exact lines. With --min-chars, exits 1 when the first set's
// character accuracy falls below the given percentage (the regression test).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnel_ime.h"

namespace {

struct Line {
  std::string hanzi;
  std::string letters;
};

struct Score {
  long chars = 0, right_chars = 0, lines = 0, right_lines = 0;
  double ms = 0;
};

std::vector<Line> read_set(const char* path) {
  std::vector<Line> lines;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  while (std::getline(in, text)) {
    const auto tab = text.find('\t');
    if (tab == std::string::npos) continue;
    Line line{text.substr(0, tab), {}};
    for (char c : text.substr(tab + 1))
      if (c != ' ' && c != '\r') line.letters += c;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Code points of UTF-8 text (the sets and the engine's output are valid UTF-8).
std::vector<std::string> code_points(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

Score score_set(TarnelEngine* h, const std::vector<Line>& lines) {
  Score score;
  for (const Line& line : lines) {
    const auto start = std::chrono::steady_clock::now();
    char* got = tarnel_ime_smart_sentence(h, line.letters.c_str());
    score.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string sentence = got ? got : "";
    tarnel_ime_free_string(got);
    const auto want = code_points(line.hanzi), have = code_points(sentence);
    for (size_t i = 0; i < want.size(); ++i)
      if (i < have.size() && have[i] == want[i]) ++score.right_chars;
    score.chars += static_cast<long>(want.size());
    ++score.lines;
    if (sentence == line.hanzi) ++score.right_lines;
  }
  return score;
}

double percent(long part, long whole) { return whole ? 100.0 * static_cast<double>(part) / whole : 0; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> sets;
  const char* db = nullptr;
  double min_chars = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--min-chars") == 0 && i + 1 < argc) min_chars = std::atof(argv[++i]);
    else if (!db) db = argv[i];
    else sets.push_back(argv[i]);
  }
  if (!db || sets.empty()) {
    std::fprintf(stderr, "usage: bench_conversion <ciku.db> <set.tsv>... [--min-chars <percent>]\n");
    return 2;
  }
  const bench::FreshDataFolder data;
  TarnelEngine* h = tarnel_ime_load(db, 0);
  if (!h) {
    std::fprintf(stderr, "cannot load %s\n", db);
    return 2;
  }
  int status = 0;
  std::printf("%-24s %6s %9s %9s %12s\n", "set", "lines", "chars %", "exact %", "ms/sentence");
  for (size_t i = 0; i < sets.size(); ++i) {
    const auto lines = read_set(sets[i]);
    if (lines.empty()) {
      std::fprintf(stderr, "no lines in %s\n", sets[i]);
      status = 2;
      continue;
    }
    const Score s = score_set(h, lines);
    const char* name = std::strrchr(sets[i], '/') ? std::strrchr(sets[i], '/') + 1 : sets[i];
    const double chars = percent(s.right_chars, s.chars);
    std::printf("%-24s %6ld %9.2f %9.2f %12.3f\n", name, s.lines, chars, percent(s.right_lines, s.lines),
                s.ms / static_cast<double>(s.lines));
    if (i == 0 && min_chars >= 0 && chars < min_chars) {
      std::fprintf(stderr, "character accuracy %.2f%% is below %.2f%%\n", chars, min_chars);
      status = 1;
    }
  }
  tarnel_ime_free(h);
  return status;
}
