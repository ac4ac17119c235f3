/*
 * Keeps the selected input method in an atomic byte that starts at pinyin, and maps each method to
 * a row holding its display name, accepted operand spellings and trigger key. The --method command
 * parses its first operand against those rows, stores the result and prints the method's name and
 * trigger. Nothing is saved, so the flag lasts only for this process.
 */
#include "main/method_switch.h"

#include <atomic>
#include <cstdio>

#include "base/lower_case.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

std::atomic<std::uint8_t> g_active_method{static_cast<std::uint8_t>(InputMethod::Pinyin)};

struct MethodRow {
  InputMethod method;
  const char* name;
  std::vector<std::string_view> operands;
  const char* key;
  unsigned key_code;
};

const std::vector<MethodRow>& methods() {
  static const std::vector<MethodRow> rows = {
      {InputMethod::Pinyin, "pinyin", {"py", "pinyin", "拼音"}, "Right Ctrl", 0xA3},
      {InputMethod::Wubi, "wubi", {"wb", "wubi", "五笔"}, "Right Shift", 0xA1},
  };
  return rows;
}

// Any value other than Wubi falls back to the pinyin row, so the rows must stay in this order.
const MethodRow& row(InputMethod m) { return methods()[m == InputMethod::Wubi ? 1 : 0]; }

}  // namespace

InputMethod active_method() { return static_cast<InputMethod>(g_active_method.load()); }
void set_active_method(InputMethod m) { g_active_method.exchange(static_cast<std::uint8_t>(m)); }

const char* method_name(InputMethod m) { return row(m).name; }

std::string method_trigger(InputMethod m) {
  char code[8];
  // The key code is printed as two upper-case hex digits, so 0xA3 becomes "A3" inside "(0xA3)".
  std::snprintf(code, sizeof code, "%02X", row(m).key_code);
  return std::string(row(m).key) + " (0x" + code + ")";
}

Result<InputMethod> parse_method_arg(std::string_view operand) {
  // Lower-casing runs on code points, so "PinYin" and "PY" match. A spelling with extra spaces
  // does not match, because only exact matches count.
  const std::string lowered = utf32_to_utf8(lower_full(utf8_to_utf32(operand)));
  for (const MethodRow& r : methods())
    for (std::string_view accepted : r.operands)
      if (lowered == accepted) return Result<InputMethod>::success(r.method);
  return Result<InputMethod>::failure("unknown method: " + lowered);
}

int run_method(const std::vector<std::string>& operands, const ConsoleOut& console) {
  if (operands.empty()) {
    console.err("[method] 缺少参数: --method <pinyin|wubi>");
    return 1;
  }
  // Only the first operand is read; any further operands are ignored.
  const Result<InputMethod> m = parse_method_arg(operands[0]);
  if (!m.ok()) {
    console.err("[method] FAIL: " + m.error());
    console.err("[method] 用法: --method <pinyin|wubi>");
    console.err("[method] 接受别名: 拼音/py / 五笔/wb (大小写不敏感)");
    return 1;
  }
  set_active_method(m.value());
  console.out(std::string("[method] active: ") + method_name(m.value()));
  console.out("[method] trigger: " + method_trigger(m.value()));
  console.out("[method] 下次启动回归默认(拼音)。进程内立即生效。");
  return 0;
}

}  // namespace tarnel
