// What every benchmark needs around its measurement: a usage line for a missing
// or unknown argument, a dictionary that exists before the engine is asked to
// open it, and a fresh user-data folder so learning never touches the user's own
// words or leaves a ciku.user.db beside the dictionary for the next run to merge.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace bench {

// The dictionary named by argv[1]. Prints `usage` and gives nullptr when there
// is no argument, the argument asks for help, or it names no file.
inline const char* dictionary_argument(int argc, char** argv, const char* usage) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return nullptr;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[1], ec)) {
    std::fprintf(stderr, "no dictionary at %s\nusage: %s\n", argv[1], usage);
    return nullptr;
  }
  return argv[1];
}

// A positive count from argv[i], or `fallback` when the argument is absent.
// Gives 0 (after a usage line) for anything that is not a positive number.
inline long count_argument(int argc, char** argv, int i, long fallback, const char* usage) {
  if (argc <= i) return fallback;
  char* end = nullptr;
  const long n = std::strtol(argv[i], &end, 10);
  if (end == argv[i] || *end != '\0' || n <= 0) {
    std::fprintf(stderr, "not a positive number: %s\nusage: %s\n", argv[i], usage);
    return 0;
  }
  return n;
}

// An empty folder of our own as the engine's user-data folder for the life of
// the benchmark, removed afterwards.
struct FreshDataFolder {
  std::filesystem::path path;
  FreshDataFolder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path = std::filesystem::temp_directory_path() / ("tarnel_bench_" + std::to_string(stamp));
    std::filesystem::create_directories(path);
    const std::string value = path.string();
#ifdef _WIN32
    _putenv_s("TARNEL_IME_DATA", value.c_str());
#else
    setenv("TARNEL_IME_DATA", value.c_str(), 1);
#endif
  }
  ~FreshDataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  FreshDataFolder(const FreshDataFolder&) = delete;
  FreshDataFolder& operator=(const FreshDataFolder&) = delete;
};

// The value below which the fraction p (0..1) of the samples lie, nearest rank.
inline double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

// Standard error goes nowhere while this lives: the engine logs a line per load,
// which a loop of loads would repeat once per round.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
#ifdef _WIN32
    saved_ = _dup(_fileno(stderr));
    if (std::FILE* null = std::fopen("NUL", "w")) {
      _dup2(_fileno(null), _fileno(stderr));
      std::fclose(null);
    }
#else
    saved_ = dup(fileno(stderr));
    if (std::FILE* null = std::fopen("/dev/null", "w")) {
      dup2(fileno(null), fileno(stderr));
      std::fclose(null);
    }
#endif
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
#ifdef _WIN32
    _dup2(saved_, _fileno(stderr));
    _close(saved_);
#else
    dup2(saved_, fileno(stderr));
    close(saved_);
#endif
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace bench
