// One opened engine: the lexicon store, syllable table, fuzzy rules, quote
// pairing and output-script mode.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/db.h"
#include "engine/punct_state.h"
#include "base/records.h"
#include "base/result.h"
#include "syllable/syllable.h"

namespace tarnel {

enum ScriptMode : uint8_t { kScriptOff = 0, kScriptTraditional = 1, kScriptSimplified = 2 };

// Used by one call at a time: the caller of the C interface serialises the
// calls on one handle.
struct Engine {
  Engine(SyllableTable table, Db opened) : syllables(std::move(table)), db(std::move(opened)) {}

  SyllableTable syllables;
  std::vector<std::string> fuzzy_rules;
  Db db;
  std::mutex punct_lock;
  PunctState punct;
  uint8_t script = kScriptOff;
  // The sentences a query decoded for its letters (one for each run between
  // syllable breaks), each taken by the sentence call that follows it on the
  // very same letters instead of decoding them again; every query drops what
  // the previous one left, and so does every edit of the dictionary.
  struct DecodedSentence {
    std::string letters;
    std::vector<std::string> words;
  };
  std::vector<DecodedSentence> decoded;
  // What a query reads: the databases as another connection last left them,
  // and the user database it reads through.
  struct ReadStamp {
    int64_t dict_version = 0;
    const void* user = nullptr;
    int64_t user_version = 0;
    bool operator==(const ReadStamp&) const = default;
  };
  // The first candidates of the last two letters queried that were whole
  // syllables, the latest last: the keys that go on to type the next syllable
  // lead with one of them without querying those letters again (a syllable
  // that may still grow, as she of shen, is weighed against the letters before
  // it). Each holds while its stamp matches; every write through this engine
  // drops them.
  struct KeptFirst {
    std::string letters;
    Candidate first;
    ReadStamp stamp;
  };
  std::vector<KeptFirst> kept_first;
};

// Opens the lexicon store and builds the syllable table; no settings files.
Result<Engine*> engine_open(const std::string& dict_path);

// The full load: engine_open, then fuzzy.txt and traditional.txt beside the
// dictionary, and the log lines. nullptr when the dictionary cannot be opened.
Engine* engine_load(const std::string& dict_path, bool force_sqlite);

// Settings-file parsers (exposed for tests).
std::vector<std::string> parse_fuzzy_rules(std::string_view content);
uint8_t parse_script_mode(std::string_view content);
// "[\"a\", \"b\"]" with backslash escapes.
std::string format_rule_list(const std::vector<std::string>& rules);

int script_mode_value(const Engine& e);
void set_script_mode(Engine& e, int mode);
int cycle_script_mode(Engine& e);

}  // namespace tarnel
