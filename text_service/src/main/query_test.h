// --query-test: opens an engine through the bridge functions, queries, decodes
// a sentence, learns one word and frees the engine, printing every step.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine_binding/bridge_exports.h"
#include "main/console_out.h"

namespace tarnel {

// operands: the arguments after "--query-test". default_db: the path used when
// no second operand is given. library_bound: whether the engine library could
// be bound (taken as bound when not given), which chooses the hint after a
// failed load. Returns the exit code.
int run_query_test(const std::vector<std::string>& operands, const std::string& default_db,
                   const BridgeFunctions& bridge, const ConsoleOut& console,
                   const std::function<bool()>& library_bound = {});

}  // namespace tarnel
