// Prints the unigram log10 probability of each word read from stdin (one per
// line) under a language model file: "word<TAB>score", or nothing for a word
// the model does not know. A build helper of ciku.db.
//   lm_unigram <zh_CN.lm> < words.txt > scores.tsv
#include <cstdio>
#include <iostream>
#include <string>

#include <libime/core/languagemodel.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lm_unigram <model.lm> < words\n");
    return 2;
  }
  try {
    libime::LanguageModel model(argv[1]);
    std::string word;
    while (std::getline(std::cin, word)) {
      if (word.empty() || model.isUnknown(model.index(word), word)) continue;
      std::printf("%s\t%.6f\n", word.c_str(), model.singleWordScore(word));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lm_unigram: %s\n", e.what());
    return 1;
  }
  return 0;
}
