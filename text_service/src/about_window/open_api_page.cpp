/*
 * Pure helpers behind the Open API page. They place its controls relative to the client area's
 * bottom edge, compose the two status lines into one block, and turn the port field's text into a
 * port or a message to show. None of them touches a window or the file, so the Windows side calls
 * them for layout, painting and the apply command.
 */
#include "about_window/open_api_page.h"

#include "common/unicode_text.h"

namespace tarnel {

// Both rows hang from the bottom edge. With h = 400 the buttons sit at y 300 and the field and
// Apply button at y 348, so a resize moves them together.
std::array<ControlRect, 4> open_api_control_places(int h) {
  return {{
      {kOpenApiEnableButton, 20, h - 100, 100, 32},
      {kOpenApiDisableButton, 132, h - 100, 100, 32},
      {kOpenApiPortEdit, 76, h - 52, 120, 28},
      {kOpenApiApplyButton, 206, h - 52, 80, 32},
  }};
}

std::string open_api_status_line(bool enabled) {
  return std::string("当前：") + (enabled ? "已启用" : "已关闭") +
         "\u3000·\u3000仅 127.0.0.1\u3000·\u3000配置 %LOCALAPPDATA%\\Tarnel\\IME\\open_api.json";
}

std::string open_api_service_line(bool listening, std::uint16_t port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  if (listening) return "服务：正在监听 " + address;
  return "服务：未在监听 " + address + "。设置在服务程序的守护进程（tarnel_tsfsvc --daemon）运行时生效";
}

std::string open_api_status_text(bool enabled, bool listening, std::uint16_t port) {
  return open_api_status_line(enabled) + "\n" + open_api_service_line(listening, port);
}

Result<std::uint16_t> parse_open_api_port(std::string_view text) {
  text = trim_unicode_space(text);
  static const std::string kNotNumber = "端口须为 1–65535 的数字";
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return Result<std::uint16_t>::failure(kNotNumber);
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return Result<std::uint16_t>::failure(kNotNumber);
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after every digit keeps value from overflowing: "70000" fails at its fifth digit,
    // while "00080" yields 80.
    if (value > 65535) return Result<std::uint16_t>::failure(kNotNumber);
  }
  if (value == 0) return Result<std::uint16_t>::failure("端口须为 1–65535");
  return Result<std::uint16_t>::success(static_cast<std::uint16_t>(value));
}

std::string open_api_failure_title(const std::string& message) { return "开放 API — " + message; }

}  // namespace tarnel
