// --query-test: opens an engine through the bridge functions, queries, decodes
// a sentence, learns one word and frees the engine, printing every step.
#pragma once

#include <string>
#include <vector>

#include "main/console_out.h"

struct TarnelEngine;

namespace tarnel {

// The bridge functions the command calls (the tarnel_tsf_* exports in the program).
struct BridgeFunctions {
  TarnelEngine* (*load_engine)(const char*) noexcept;
  char* (*query)(TarnelEngine*, const char*) noexcept;
  char* (*smart_sentence)(TarnelEngine*, const char*) noexcept;
  void (*learn)(TarnelEngine*, const char*, const char*) noexcept;
  void (*free_string)(char*) noexcept;
  void (*free_engine)(TarnelEngine*) noexcept;
};

// operands: the arguments after "--query-test". default_db: the path used when
// no second operand is given. Returns the exit code.
int run_query_test(const std::vector<std::string>& operands, const std::string& default_db,
                   const BridgeFunctions& bridge, const ConsoleOut& console);

}  // namespace tarnel
