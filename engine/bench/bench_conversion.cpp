// Sentence conversion accuracy and time over check sets of "hanzi<TAB>pin yin" lines:
// tarnel_ime_smart_sentence on the letters without spaces, compared with the hanzi.
//   bench_conversion <ciku.db> <set.tsv> [<set.tsv> ...] [--min-chars <percent>] [--typed-prefixes]
// Character accuracy = equal characters at equal positions / all characters;
// sentence accuracy = exact lines. With --min-chars, exits 1 when the first set's
// character accuracy falls below the given percentage (the regression test).
// With --typed-prefixes, also what the window offers while a clause is typed:
// tarnel_ime_query on every prefix of the letters, its first candidate right
// when the clause begins with it; prefixes that end a syllable and prefixes
// that end inside one are counted apart, and beside the latter the first
// candidate of the complete syllables alone (the unfinished one left
// composing, no candidate at all before the first syllable is complete).
#include <algorithm>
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
  std::vector<size_t> syllable_ends;  // byte offsets in letters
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
    Line line{text.substr(0, tab), {}, {}};
    for (char c : text.substr(tab + 1)) {
      if (c == ' ' && !line.letters.empty() &&
          (line.syllable_ends.empty() || line.syllable_ends.back() != line.letters.size()))
        line.syllable_ends.push_back(line.letters.size());
      if (c != ' ' && c != '\r') line.letters += c;
    }
    if (!line.letters.empty()) line.syllable_ends.push_back(line.letters.size());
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

std::vector<std::string> words_of(const std::string& json) {
  std::vector<std::string> words;
  const std::string key = "\"word\":\"";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    const size_t start = at + key.size();
    const size_t end = json.find('"', start);
    if (end == std::string::npos) break;
    words.push_back(json.substr(start, end - start));
    at = end;
  }
  return words;
}

// The word of the first candidate of the query; empty when none.
std::string first_word(TarnelEngine* h, const std::string& letters) {
  if (letters.empty()) return {};
  char* json = tarnel_ime_query(h, letters.c_str());
  const std::vector<std::string> words = words_of(json ? json : "");
  tarnel_ime_free_string(json);
  return words.empty() ? std::string() : words.front();
}

bool begins(const std::string& text, const std::string& word) { return !word.empty() && text.starts_with(word); }

// Prefixes counted and right: at a syllable's end; inside one (the query, and
// the complete syllables alone); and the same inside the second syllable or later.
struct PrefixScore {
  long at_end = 0, right_at_end = 0;
  long inside = 0, right_inside = 0, right_complete_only = 0;
  long later = 0, right_later = 0, right_later_complete_only = 0;
};

PrefixScore score_prefixes(TarnelEngine* h, const std::vector<Line>& lines) {
  PrefixScore score;
  for (const Line& line : lines) {
    size_t complete = 0;  // letters of the syllables complete so far
    std::string complete_first;
    for (size_t n = 1; n <= line.letters.size(); ++n) {
      const bool right = begins(line.hanzi, first_word(h, line.letters.substr(0, n)));
      if (std::find(line.syllable_ends.begin(), line.syllable_ends.end(), n) != line.syllable_ends.end()) {
        ++score.at_end;
        score.right_at_end += right;
        complete = n;
        complete_first.clear();
        continue;
      }
      if (complete_first.empty() && complete > 0) complete_first = first_word(h, line.letters.substr(0, complete));
      const bool complete_right = begins(line.hanzi, complete_first);
      ++score.inside;
      score.right_inside += right;
      score.right_complete_only += complete_right;
      if (complete == 0) continue;
      ++score.later;
      score.right_later += right;
      score.right_later_complete_only += complete_right;
    }
  }
  return score;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> sets;
  const char* db = nullptr;
  double min_chars = -1;
  bool prefixes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--min-chars") == 0 && i + 1 < argc) min_chars = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--typed-prefixes") == 0) prefixes = true;
    else if (!db) db = argv[i];
    else sets.push_back(argv[i]);
  }
  if (!db || sets.empty()) {
    std::fprintf(stderr, "usage: bench_conversion <ciku.db> <set.tsv>... [--min-chars <percent>] [--typed-prefixes]\n");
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
  if (prefixes) {
    std::printf("\ntyped prefixes, first candidate begins the clause (complete-only: the complete syllables alone;\n"
                "later: inside the second syllable or a later one):\n"
                "%-24s %9s %9s %9s %15s %9s %15s\n",
                "set", "prefixes", "at end %", "inside %", "complete-only %", "later %", "complete-only %");
    for (const char* set : sets) {
      const PrefixScore p = score_prefixes(h, read_set(set));
      const char* name = std::strrchr(set, '/') ? std::strrchr(set, '/') + 1 : set;
      std::printf("%-24s %9ld %9.2f %9.2f %15.2f %9.2f %15.2f\n", name, p.at_end + p.inside,
                  percent(p.right_at_end, p.at_end), percent(p.right_inside, p.inside),
                  percent(p.right_complete_only, p.inside), percent(p.right_later, p.later),
                  percent(p.right_later_complete_only, p.later));
    }
  }
  tarnel_ime_free(h);
  return status;
}
