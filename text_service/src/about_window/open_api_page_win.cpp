// The Open API page's controls and commands; every change goes to open_api.json.
#include "about_window/about_window_win.h"
#include "about_window/open_api_page.h"
#include "common/wide_win.h"
#include "ipc/http_service_win.h"
#include "open_api/open_api_file_win.h"

namespace tarnel {
namespace {

// Children are created at the origin and only sized; layout_open_api_controls moves them into
// place. The id travels in the HMENU argument, which Windows uses as a child window's identifier
// in WM_COMMAND.
HWND create_control(HWND parent, int id, const wchar_t* cls, const std::wstring& text, DWORD ex_style, DWORD style,
                    int width, int height) {
  return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, width, height,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// Maps a control id to its handle in a state snapshot. It returns null for an unknown id or before
// the controls exist, so layout skips those.
HWND handle_of(const AboutState& s, int id) {
  switch (id) {
    case kOpenApiPortEdit: return s.port_edit;
    case kOpenApiApplyButton: return s.apply_button;
    case kOpenApiEnableButton: return s.enable_button;
    case kOpenApiDisableButton: return s.disable_button;
    default: return nullptr;
  }
}

// An empty field yields an empty string. The buffer is cut to the count actually copied, dropping
// the terminating NUL, before conversion to UTF-8 for parsing and comparison.
std::string read_port_field(HWND edit) {
  const int length = GetWindowTextLengthW(edit);
  if (length < 1) return {};
  std::wstring buf(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(edit, buf.data(), length + 1);
  buf.resize(static_cast<std::size_t>(std::max(got, 0)));
  return from_wide(buf);
}

// A refused connection to the loopback address is answered at once; a
// listener that is slow to accept counts as not listening.
constexpr std::chrono::milliseconds kProbeWait{300};

// Whether the service answers on the configured port, kept for painting.
void probe_service(const OpenApiConfig& config) {
  // The probe runs before the lock is taken, so the shared state is not held while waiting for an
  // answer; only the result is stored.
  const bool listening = open_api_answers(served_port(config), kProbeWait);
  about_state()->lock()->service_listening = listening;
}

void fill_port_field(HWND edit, std::uint16_t port) {
  const std::wstring text = std::to_wstring(port);
  SetWindowTextW(edit, text.c_str());
  // Recording the filled text lets refresh_open_api_page tell whether the user has typed since.
  about_state()->lock()->port_filled = text;
}

void show_message(HWND hwnd, std::string message, bool failed) {
  {
    // The braces release the lock before InvalidateRect, which erases and schedules a repaint of
    // the whole client area.
    auto s = about_state()->lock();
    s->open_api_message = std::move(message);
    s->open_api_failed = failed;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

void create_open_api_controls(HWND hwnd) {
  // The file may have changed since the page was last shown (the service
  // program's --open-api-config writes it too).
  const OpenApiConfig config = load_open_api_config();
  // The controls are created once. When the page is shown again, the existing ones are reused and
  // only refilled and reprobed.
  HWND edit = about_state()->get().port_edit;
  if (!edit) {
    HWND enable = create_control(hwnd, kOpenApiEnableButton, L"BUTTON", L"启用", 0, 0, 100, 32);
    HWND disable = create_control(hwnd, kOpenApiDisableButton, L"BUTTON", L"关闭", 0, 0, 100, 32);
    // No ES_NUMBER: a letter typed by mistake stays visible and the port is
    // refused, rather than being dropped silently ("8o8o" is not 88).
    edit = create_control(hwnd, kOpenApiPortEdit, L"EDIT", std::to_wstring(config.port), WS_EX_CLIENTEDGE,
                          ES_AUTOHSCROLL, 100, 28);
    HWND apply = create_control(hwnd, kOpenApiApplyButton, L"BUTTON", L"应用", 0, 0, 80, 32);
    // All four handles are stored under one lock, after every control exists.
    auto s = about_state()->lock();
    s->enable_button = enable;
    s->disable_button = disable;
    s->port_edit = edit;
    s->apply_button = apply;
  }
  // This is also done for freshly created controls, so port_filled is set in both cases.
  fill_port_field(edit, config.port);
  {
    // A new showing starts without the outcome of an earlier command.
    auto s = about_state()->lock();
    s->open_api_message.clear();
    s->open_api_failed = false;
  }
  probe_service(config);
}

void refresh_open_api_page(HWND hwnd) {
  const AboutState s = about_state()->get();
  // If the page's controls were never created, there is nothing to refresh.
  if (!s.port_edit) return;
  const OpenApiConfig config = load_open_api_config();
  // Example: the field was filled with "8080" and the file now says 7000. An untouched field
  // becomes "7000", but "9090" typed by the user is kept.
  if (read_port_field(s.port_edit) == from_wide(s.port_filled)) fill_port_field(s.port_edit, config.port);
  probe_service(config);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void layout_open_api_controls(HWND hwnd) {
  const AboutState s = about_state()->get();
  RECT rc{};
  GetClientRect(hwnd, &rc);
  for (const ControlRect& c : open_api_control_places(rc.bottom - rc.top)) {
    if (HWND child = handle_of(s, c.id)) SetWindowPos(child, nullptr, c.x, c.y, c.width, c.height, SWP_NOZORDER);
  }
}

void destroy_open_api_controls() {
  HWND handles[4];
  {
    auto s = about_state()->lock();
    // Handles are taken and nulled under the lock, then destroyed after it is released, so
    // DestroyWindow never runs while the lock is held. The state never keeps a handle that has
    // been destroyed.
    handles[0] = std::exchange(s->port_edit, nullptr);
    handles[1] = std::exchange(s->apply_button, nullptr);
    handles[2] = std::exchange(s->enable_button, nullptr);
    handles[3] = std::exchange(s->disable_button, nullptr);
  }
  for (HWND h : handles)
    if (h) DestroyWindow(h);
}

void run_open_api_command(HWND hwnd, int id) {
  if (id == kOpenApiEnableButton || id == kOpenApiDisableButton) {
    // Reloading the file keeps the port and other settings as they stand now; only enabled
    // changes.
    OpenApiConfig config = load_open_api_config();
    config.enabled = id == kOpenApiEnableButton;
    const Status saved = save_open_api_config(config);
    // The service is reprobed whether or not the save succeeded.
    probe_service(config);
    show_message(hwnd, saved.ok() ? std::string(kOpenApiSettingSaved) : saved.error(), !saved.ok());
    return;
  }
  if (id != kOpenApiApplyButton) return;
  HWND edit = about_state()->get().port_edit;
  std::string message;
  // Every failure (no field, a rejected port, a failed save) falls through to the failure title
  // and message below.
  if (!edit) {
    message = "无端口输入框";
  } else {
    const Result<std::uint16_t> port = parse_open_api_port(read_port_field(edit));
    if (!port.ok()) {
      message = port.error();
    } else {
      OpenApiConfig config = load_open_api_config();
      config.port = port.value();
      const Status saved = save_open_api_config(config);
      if (saved.ok()) {
        // Only a successful save changes the window title to the applied text; failures get a
        // title built from their message.
        SetWindowTextW(hwnd, to_wide(kOpenApiPortApplied).c_str());
        probe_service(config);
        show_message(hwnd, kOpenApiPortSaved, false);
        return;
      }
      message = saved.error();
    }
  }
  SetWindowTextW(hwnd, to_wide(open_api_failure_title(message)).c_str());
  show_message(hwnd, message, true);
}

}  // namespace tarnel
