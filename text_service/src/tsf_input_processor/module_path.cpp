/*
 * Turns the length and last error from reading the module's path into a message: zero means the
 * read failed, kMaxPath or more means truncation.
 */
#include "tsf_input_processor/module_path.h"

#include "common/text_format.h"

namespace tarnel {

std::optional<std::string> module_path_problem(std::uint32_t length, std::uint32_t last_error) {
  if (length == 0) return "GetModuleFileNameW 失败 hr=0x" + hex8(last_error);
  if (length >= kMaxPath) {
    return "DLL 路径长度 " + std::to_string(length) + " >= MAX_PATH(" + std::to_string(kMaxPath) +
           "),路径被截断 — 不可能(我们的路径没那么长)";
  }
  return std::nullopt;
}

}  // namespace tarnel
