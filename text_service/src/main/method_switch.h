// The input method the service program has selected (pinyin or Wubi): a
// process-wide flag that lives only in memory, and the --method command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "main/console_out.h"

namespace tarnel {

enum class InputMethod : std::uint8_t { Pinyin = 0, Wubi = 1 };

// The process-wide flag: pinyin at start, changed only by --method.
InputMethod active_method();
void set_active_method(InputMethod m);

// "pinyin" or "wubi".
const char* method_name(InputMethod m);
// "Right Ctrl (0xA3)" or "Right Shift (0xA1)".
std::string method_trigger(InputMethod m);

// The operand lower-cased with the full Unicode mapping, then matched exactly
// against py/pinyin/拼音 and wb/wubi/五笔; "unknown method: {lower-cased}" otherwise.
Result<InputMethod> parse_method_arg(std::string_view operand);

// --method <pinyin|wubi>: sets the flag; 0, or 1 on a usage error.
int run_method(const std::vector<std::string>& operands, const ConsoleOut& console);

}  // namespace tarnel
