// The Open API page of the About window: its controls, the status line and
// the port typed into its field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel {

enum OpenApiControl : int {
  kOpenApiPortEdit = 4001,
  kOpenApiApplyButton = 4002,
  kOpenApiEnableButton = 4003,
  kOpenApiDisableButton = 4004,
};

struct ControlRect {
  int id;
  int x, y, width, height;
};

// Where the four controls go in a client area h high (order 4003, 4004, 4001, 4002).
std::array<ControlRect, 4> open_api_control_places(int client_height);

// "当前：已启用　·　仅 127.0.0.1　·　配置 %LOCALAPPDATA%\Tarnel\IME\open_api.json" (or 已关闭).
std::string open_api_status_line(bool enabled);

// Whether the service listens on the port; when it does not, that the
// settings take effect when the service program's daemon runs.
std::string open_api_service_line(bool listening, std::uint16_t port);

// The page's status block: the settings line, then the service line.
std::string open_api_status_text(bool enabled, bool listening, std::uint16_t port);

// The port of the field's text (trimmed; optional "+", digits, 1 to 65535), or the message to show.
Result<std::uint16_t> parse_open_api_port(std::string_view text);

// Window texts after "应用".
inline constexpr const char* kOpenApiPortApplied = "开放 API — 端口已应用";
// Page messages after a command that saved the file.
inline constexpr const char* kOpenApiPortSaved = "端口已应用";
inline constexpr const char* kOpenApiSettingSaved = "已保存";
std::string open_api_failure_title(const std::string& message);

}  // namespace tarnel
