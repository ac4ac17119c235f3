// Typing-trace benchmark of tarnel_ime_query: for the highest-weighted phrases
// of the dictionary, queries every prefix of the phrase's pinyin as a user
// types it, then commits the phrase (learns it, untimed) as Space would.
// Prints p50, p99 and max per call and calls per second, and the same
// percentiles of the classification that the text service asks for first.
//   bench_query <ciku.db> [phrases]
// With --clauses, the processor time of the query over every prefix of the
// clauses of a file of lines "text<TAB>pin yin", then over 60 to 110 letters
// of clauses run together; and of the whole key, the query and the sentence
// call the text service adds when no candidate covers every syllable (for the
// letters of the syllables that open them, the last one perhaps unfinished):
//   bench_query <ciku.db> --clauses <dev-sentences.tsv>
// The user database goes to a fresh temporary folder, so the trace starts with
// no user words and leaves the user's own data alone.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "syllable/syllable.h"
#include "tarnel_ime.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

struct Phrase {
  std::string key;
  std::string value;
};

std::vector<Phrase> top_phrases(const char* dict, int count) {
  std::vector<Phrase> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(dict, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT key, value FROM phrase ORDER BY weight DESC LIMIT ?1", -1, &st, nullptr);
  sqlite3_bind_int(st, 1, count);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (k && v) out.push_back({k, v});
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Processor time of this thread, in microseconds: what a key costs, whatever
// else the machine runs meanwhile.
double cpu_us() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10.0;
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
#endif
}

// The letters of each clause: the second column without its spaces.
std::vector<std::string> clause_letters(const char* path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string letters;
    for (char c : line.substr(tab + 1))
      if (c >= 'a' && c <= 'z') letters += c;
    if (!letters.empty()) out.push_back(std::move(letters));
  }
  return out;
}

// The letters of the syllables that open the typed letters, as the text
// service splits them (the engine's leading_syllables), and how many
// syllables they are.
std::pair<std::string, size_t> opening_syllables(const tarnel::SyllableTable& table, const std::string& letters) {
  const std::vector<tarnel::SyllableSpan> spans = tarnel::leading_syllables(table, letters);
  return {letters.substr(0, spans.empty() ? 0 : spans.back().end), spans.size()};
}

size_t utf8_chars(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Whether a candidate of the JSON list has at least `chars` characters.
bool some_word_covers(const char* json, size_t chars) {
  const std::string_view text(json ? json : "");
  const std::string_view key = "\"word\":\"";
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const size_t start = at + key.size();
    const size_t end = text.find('"', start);
    if (end == std::string_view::npos) break;
    if (utf8_chars(std::string(text.substr(start, end - start))) >= chars) return true;
  }
  return false;
}

struct KeyCost {
  tarnel::SyllableTable table = tarnel::build_syllable_table();
  std::vector<double> query_us, key_us;
  void time(TarnelEngine* h, const std::string& typed) {
    const auto [opening, syllables] = opening_syllables(table, typed);
    const double t0 = cpu_us();
    char* json = tarnel_ime_query(h, typed.c_str());
    const double t1 = cpu_us();
    const bool covered = syllables < 2 || some_word_covers(json, syllables);
    tarnel_ime_free_string(json);
    const double t2 = cpu_us();
    if (!covered) tarnel_ime_free_string(tarnel_ime_smart_sentence(h, opening.c_str()));
    const double t3 = cpu_us();
    query_us.push_back(t1 - t0);
    key_us.push_back(t1 - t0 + t3 - t2);
  }
  void print(const char* what) const {
    std::printf("%s: %zu keys\n  query                      p50 %.3f ms  p99 %.3f ms\n"
                "  query and sentence call    p50 %.3f ms  p99 %.3f ms\n",
                what, query_us.size(), bench::percentile(query_us, 0.50) / 1000, bench::percentile(query_us, 0.99) / 1000,
                bench::percentile(key_us, 0.50) / 1000, bench::percentile(key_us, 0.99) / 1000);
  }
};

// The engine over the dictionary, or nullptr after saying so.
TarnelEngine* load_engine(const char* dict) {
  TarnelEngine* h = tarnel_ime_load(dict, 0);
  if (!h) std::fprintf(stderr, "cannot load %s\n", dict);
  return h;
}

int clause_prefixes(const char* dict, const char* clauses_path) {
  const std::vector<std::string> clauses = clause_letters(clauses_path);
  if (clauses.empty()) {
    std::fprintf(stderr, "no clauses read from %s\n", clauses_path);
    return 1;
  }
  const bench::FreshDataFolder data;
  TarnelEngine* h = load_engine(dict);
  if (!h) return 1;
  KeyCost prefixes;
  for (const std::string& letters : clauses)
    for (size_t n = 1; n <= letters.size(); ++n) prefixes.time(h, letters.substr(0, n));
  prefixes.print("every prefix of the clauses (processor time)");

  // Long letters: clauses run together, every length from 60 to 110 letters.
  KeyCost long_letters;
  double per_letter_us = 0;
  std::string run;
  size_t strings = 0;
  for (const std::string& letters : clauses) {
    run += letters;
    if (run.size() < 110) continue;
    for (size_t n = 60; n <= 110; ++n) {
      long_letters.time(h, run.substr(0, n));
      per_letter_us += long_letters.query_us.back() / static_cast<double>(n);
    }
    run.clear();
    if (++strings == 100) break;
  }
  tarnel_ime_free(h);
  long_letters.print("60-110 letters of clauses run together (processor time)");
  std::printf("  query per letter %.4f ms\n", per_letter_us / static_cast<double>(long_letters.query_us.size()) / 1000);
  return 0;
}

}  // namespace

constexpr const char* kUsage = "bench_query <ciku.db> [phrases, default 3000 | --clauses <file>]";

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[2]) == "--clauses") {
    if (!bench::dictionary_argument(argc, argv, kUsage)) return 2;
    return clause_prefixes(argv[1], argv[3]);
  }
  const char* dict = bench::dictionary_argument(argc, argv, kUsage);
  const long phrases_wanted = bench::count_argument(argc, argv, 2, 3000, kUsage);
  if (!dict || phrases_wanted == 0) return 2;

  const std::vector<Phrase> phrases = top_phrases(dict, static_cast<int>(phrases_wanted));
  if (phrases.empty()) {
    std::fprintf(stderr, "no phrases read from %s\n", dict);
    return 1;
  }
  const bench::FreshDataFolder data;

  TarnelEngine* h = load_engine(dict);
  if (!h) return 1;

  std::vector<double> us, classify_us;
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  double busy_us = 0;
  for (const Phrase& p : phrases) {
    for (size_t n = 1; n <= p.key.size(); ++n) {
      const std::string typed = p.key.substr(0, n);
      const auto c0 = clock::now();
      (void)tarnel_ime_classify(h, typed.c_str());
      classify_us.push_back(std::chrono::duration<double, std::micro>(clock::now() - c0).count());
      const auto t0 = clock::now();
      char* json = tarnel_ime_query(h, typed.c_str());
      const auto t1 = clock::now();
      tarnel_ime_free_string(json);
      const double d = std::chrono::duration<double, std::micro>(t1 - t0).count();
      us.push_back(d);
      busy_us += d;
    }
    tarnel_ime_learn(h, p.key.c_str(), p.value.c_str());
  }
  double classify_total_us = 0;
  for (double d : classify_us) classify_total_us += d;
  // The wall figure stays that of querying and learning.
  const double wall_s = std::chrono::duration<double>(clock::now() - start).count() - classify_total_us / 1e6;
  tarnel_ime_free(h);

  std::sort(us.begin(), us.end());
  std::sort(classify_us.begin(), classify_us.end());
  std::printf("tarnel_ime_query on %s: %zu phrases, %zu calls\n", dict, phrases.size(), us.size());
  std::printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", bench::percentile(us, 0.50) / 1000, bench::percentile(us, 0.99) / 1000,
              us.back() / 1000);
  std::printf("  %.0f calls/s (query time only), %.0f calls/s (with learning, wall %.2f s)\n",
              static_cast<double>(us.size()) / (busy_us / 1e6), static_cast<double>(us.size()) / wall_s, wall_s);
  std::printf("tarnel_ime_classify: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n",
              bench::percentile(classify_us, 0.50) / 1000, bench::percentile(classify_us, 0.99) / 1000,
              classify_us.back() / 1000);
  return 0;
}
