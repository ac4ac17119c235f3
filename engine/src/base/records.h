// Records that the engine's operations return and the C interface writes as JSON.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

struct Candidate {
  std::string word;
  int64_t weight = 0;
};

struct SentenceResult {
  std::string sentence;
  double score = 0.0;
  uint32_t nwords = 0;
};

struct UserWord {
  std::string key;
  std::string value;
  int64_t weight = 0;
  int64_t seq = 0;
};

struct DictEntry {
  std::string key;
  std::string value;
  int64_t weight = 0;
  std::string source = "phrase";
};

struct ListEntry {
  std::string value;
  std::string reason;
};

enum class WordList { Black, White };

}  // namespace tarnel
