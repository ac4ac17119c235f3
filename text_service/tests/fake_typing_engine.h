// A scripted typing engine for the keystroke tests: replies by letters, a
// classification table and a record of what was learned.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keystroke/typing_engine.h"

namespace tarnel::keys::testing {

class FakeTypingEngine : public TypingEngine {
 public:
  bool loaded = true;
  bool load_failed = false;  // with loaded false: loading ended without an engine
  bool loads_while_waiting = false;  // a wait for the load sees it end
  std::vector<int> waits;            // the bounds waited with
  std::map<std::string, std::string> replies;  // letters -> JSON reply
  std::map<std::string, int> classes;          // letters -> classification
  std::map<std::string, std::string> sentences;  // letters -> the decoder's sentence
  std::vector<std::string> queries;
  std::vector<std::string> decoded;  // letters the decoder was asked for
  std::vector<std::pair<std::string, std::string>> learned;
  std::map<std::string, std::string> trad;  // word -> converted word
  std::map<std::string, std::string> readings;  // word -> its pinyin
  std::vector<std::string> read;                // words whose pinyin was asked for

  bool ready() override { return loaded; }
  bool failed() override { return !loaded && load_failed; }
  bool wait_ready(int ms) override {
    waits.push_back(ms);
    if (loads_while_waiting) loaded = true;
    return loaded;
  }
  std::optional<std::string> query(const std::string& letters) override {
    queries.push_back(letters);
    auto it = replies.find(letters);
    if (it == replies.end()) return std::string("[]");
    return it->second;
  }
  std::optional<std::string> sentence(const std::string& letters) override {
    decoded.push_back(letters);
    auto it = sentences.find(letters);
    if (it == sentences.end()) return std::string();
    return it->second;
  }
  std::optional<std::string> reading(const std::string& word) override {
    read.push_back(word);
    auto it = readings.find(word);
    if (it == readings.end()) return std::nullopt;
    return it->second;
  }
  std::optional<int> classify(const std::string& letters) override {
    auto it = classes.find(letters);
    return it == classes.end() ? 1 : it->second;
  }
  void learn(const std::string& key, const std::string& word) override {
    learned.emplace_back(key, word);
  }
  std::string to_trad(const std::string& text) override {
    auto it = trad.find(text);
    return it == trad.end() ? text : it->second;
  }

  // A reply of n candidates "c0".."c{n-1}" for the letters.
  void numbered(const std::string& letters, int n) {
    std::string json = "[";
    for (int i = 0; i < n; ++i) {
      if (i) json += ",";
      json += "{\"weight\":" + std::to_string(100 - i) + ",\"word\":\"c" + std::to_string(i) + "\"}";
    }
    replies[letters] = json + "]";
  }
};

}  // namespace tarnel::keys::testing
