/*
 * Runs the daemon as a hidden message-only window with a message loop. The window gets
 * session-change notices and registers or unregisters the text service for the notified session's
 * user. A second thread polls the library file's modification time, and the Open API starts from
 * its config. Shutdown hinges on SHUTDOWN_REQUESTED, which Ctrl-C or WM_CLOSE sets. The loop tests
 * it before each wait, and afterwards the session notices, window, class, Open API and poller are
 * torn down in that order. g_window lets the console handler, running on its own thread, wake the
 * loop.
 */
#include "daemon/daemon_win.h"

#include <windows.h>
#include <wtsapi32.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "common/com_error_win.h"
#include "common/own_module_win.h"
#include "common/text_format.h"
#include "common/wide_win.h"
#include "daemon/session_events.h"
#include "engine_binding/library_paths.h"
#include "ipc/http_service_win.h"
#include "ipc/rpc_host_win.h"
#include "open_api/open_api_file_win.h"
#include "open_api/open_api_state.h"
#include "register/registry_win.h"
#include "register/tsf_profile_win.h"

namespace tarnel {
namespace {

constexpr wchar_t kClassName[] = L"TarnelIMEMsg";
constexpr int kPollSeconds = 5;

// Atomic because the console control handler reads it on another thread. It is null before the
// window exists and again once teardown begins.
std::atomic<HWND> g_window{nullptr};

// CURRENT_DLL_PATH: set once by the daemon's start, then only read.
std::string& current_dll_path() {
  // A function-local static, so it is constructed on first use rather than at load.
  static std::string path;
  return path;
}
void set_current_dll_path(const std::string& path) {
  // call_once keeps the first path given; any later call is ignored.
  static std::once_flag once;
  std::call_once(once, [&] { current_dll_path() = path; });
}

std::string pointer_text(const void* p) {
  char buf[32];
  // Prints the pointer value in hex, e.g. 0x1a2b. 32 bytes hold the widest 64-bit value, 18
  // characters, plus the NUL.
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return buf;
}

std::string last_error_text() {
  // Read first, before any call below can overwrite the thread's last error.
  const DWORD e = GetLastError();
  const std::string text = system_error_text(e);
  // When the system has no message for the code, only the code text is given; otherwise the
  // message comes first, followed by the code text in parentheses.
  return text.empty() ? win32_error_text(e) : text + " (" + win32_error_text(e) + ")";
}

// Registers or unregisters for the user of the session in the notification,
// not whoever holds the console by the time it is handled.
void follow_session(WPARAM event, DWORD session) {
  const SessionEvent e = describe_session_event(event, session);
  write_stdout_line(e.line);
  if (e.action == SessionAction::None) return;
  const auto reg = session_registry(session);
  // Bundles the session's registry, the profile registration call and an error sink that writes to
  // stderr.
  RegistrationHost host{*reg, register_tsf_profile, [](const std::string& l) { write_stderr_line(l); }};
  if (e.action == SessionAction::Register) {
    const auto r = do_register(host, current_dll_path());
    if (r.ok()) write_stdout_line("[daemon] auto register OK");
    else write_stderr_line("[daemon] auto register failed: " + r.error());
  } else {
    const auto s = do_unregister(host, current_dll_path());
    if (!s.ok()) write_stderr_line("[daemon] auto unregister failed: " + s.error());
    else if (s->kept.empty()) write_stdout_line("[daemon] auto unregister OK");
    else write_stdout_line("[daemon] auto unregister done; keys of another DLL left in place");
  }
}

LRESULT CALLBACK daemon_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Exceptions are caught so they never unwind into the window manager's call. A message that
  // throws is logged and answered with 0.
  try {
    switch (msg) {
      case WM_WTSSESSION_CHANGE:
        follow_session(wp, static_cast<DWORD>(lp));
        return 0;
      case WM_CLOSE:
        write_stdout_line("[daemon] WM_CLOSE received");
        // Set first so the loop stops at its next check, even before the WM_QUIT from WM_DESTROY
        // arrives.
        SHUTDOWN_REQUESTED.store(true);
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        write_stdout_line("[daemon] WM_DESTROY received");
        // WM_QUIT makes GetMessageW return 0, which ends the loop.
        PostQuitMessage(0);
        return 0;
      default: break;
    }
  } catch (...) {
    write_stderr_line("[daemon] message " + std::to_string(msg) + " failed");
    return 0;
  }
  // Messages not handled by the switch get the default handling.
  return DefWindowProcW(hwnd, msg, wp, lp);
}

BOOL WINAPI daemon_ctrl_c_handler(DWORD) {
  static constexpr char kLine[] = "\n[daemon] Ctrl-C received\n";
  // sizeof counts the array's terminating NUL, hence the minus one.
  std::fwrite(kLine, 1, sizeof kLine - 1, stdout);
  std::fflush(stdout);
  SHUTDOWN_REQUESTED.store(true);
  // The loop tests the flag before each wait: one message wakes it.
  if (HWND w = g_window.load()) PostMessageW(w, WM_NULL, 0, 0);
  // TRUE tells the system the event is handled, so its default handler does not end the process.
  return TRUE;
}

// The library file's modification time; none (after a stderr line) when it
// cannot be read.
std::optional<ULONGLONG> dll_mtime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    write_stderr_line("[daemon] stat dll failed: " + last_error_text() + " (" + from_wide(path) + ")");
    return std::nullopt;
  }
  // Joins the two 32-bit halves of FILETIME into one 64-bit value, so a change in either half
  // shows as a different time.
  return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The time the file has at the start is the one changes are seen against:
// the first reading only records, so a library that was never replaced
// prints nothing.
void dll_poll_thread(std::wstring path, int interval) {
  // The interval is clamped to at least one second and then turned into milliseconds: 5 gives
  // 5000.
  const DWORD period = static_cast<DWORD>(std::max(interval, 1)) * 1000;
  std::optional<ULONGLONG> recorded = dll_mtime(path);
  while (!SHUTDOWN_REQUESTED.load()) {
    // Sleeps a full period before the flag is tested again, so a shutdown can wait up to one
    // period for this thread.
    Sleep(period);
    const auto mtime = dll_mtime(path);
    // A failed read is skipped without touching the recorded value, so the next good read is
    // compared against the last known time.
    if (!mtime || recorded == mtime) continue;
    // If the starting read failed, the first good read only records, just as the start does: none,
    // then T1 is recorded silently, then T2 prints.
    const bool first = !recorded;
    recorded = mtime;
    if (!first) write_stdout_line("[daemon] DLL mtime changed → hot reload (T5 保留)");
  }
}

int fatal(const std::string& message) {
  write_stderr_line("[daemon] fatal: " + message);
  return 20;
}

// The Open API as open_api.json asks for it, on the loopback address only.
void start_configured_open_api() {
  const OpenApiConfig config = load_open_api_config();
  if (!config.enabled) {
    write_stdout_line("[open_api] disabled (config: " + open_api_config_path() + ")");
    return;
  }
  // Any bind other than "localhost" is replaced by the loopback address, so a configured wider
  // address is never used.
  const std::string bind = config.bind == "localhost" ? config.bind : std::string(kLoopbackBind);
  const Status s = start_open_api(bind, served_port(config));
  if (s.ok()) write_stdout_line("[daemon] open_api started");
  else write_stderr_line("[daemon] open_api start failed: " + s.error());
}

}  // namespace

int run_daemon() {
  const std::string dll = library_beside_program(own_module_path());
  if (dll.empty()) return fatal("GetModuleFileNameW failed: " + last_error_text());
  write_stdout_line("[daemon] starting, pid=" + std::to_string(GetCurrentProcessId()));
  write_stdout_line("[daemon] dll: " + dll);
  write_stdout_line("[daemon] poll interval: " + std::to_string(kPollSeconds) + "s");
  write_stdout_line("[daemon] Ctrl-C to exit");
  write_stdout_line("[daemon] WTS: WM_WTSSESSION_CHANGE + 真消息循环 (T10)");
  // Failing here is not fatal; the daemon goes on with the default Ctrl-C handling.
  if (!SetConsoleCtrlHandler(daemon_ctrl_c_handler, TRUE))
    write_stderr_line("[daemon] SetConsoleCtrlHandler failed: " + last_error_text() + " (Ctrl-C 将默认杀进程, 继续)");
  // Stored before the window exists, so every session notice sees the path.
  set_current_dll_path(dll);

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = daemon_wnd_proc;
  wc.hInstance = module;
  wc.lpszClassName = kClassName;
  const ATOM atom = RegisterClassExW(&wc);
  if (!atom) return fatal("RegisterClassExW failed: " + last_error_text());
  write_stdout_line("[daemon] RegisterClassExW OK, atom=" + std::to_string(atom));
  // HWND_MESSAGE makes a message-only window: it is never shown but still receives the messages
  // sent or posted to it.
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"TarnelIMEHidden", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              module, nullptr);
  if (!hwnd) return fatal("CreateWindowExW failed: " + last_error_text());
  // Published only after creation succeeded, so the Ctrl-C handler posts only to a window that was
  // made.
  g_window.store(hwnd);
  write_stdout_line("[daemon] CreateWindowExW OK, hwnd=" + pointer_text(hwnd));
  // NOTIFY_FOR_THIS_SESSION limits the notices to changes involving the daemon's own session.
  if (WTSRegisterSessionNotification(hwnd, NOTIFY_FOR_THIS_SESSION))
    write_stdout_line("[daemon] WTSRegisterSessionNotification OK (hwnd=" + pointer_text(hwnd) + ")");
  else
    write_stderr_line("[daemon] WARN: WTSRegisterSessionNotification failed: " + last_error_text() +
                      " (继续跑,WTS 事件不会触发)");

  // A presence check through the wide API, so any folder name works.
  if (HMODULE lib = LoadLibraryW(to_wide(dll).c_str()))
    write_stdout_line("[daemon] initial LoadLibrary OK, handle=" + pointer_text(lib));
  else
    write_stderr_line("[daemon] WARN: initial LoadLibrary failed (dll=" + dll + ", 后续 mtime polling 会重试)");

  start_configured_open_api();
  std::thread poller;
  try {
    // std::thread throws when no thread can be made. It is caught here so the daemon returns its
    // fatal code.
    poller = std::thread(dll_poll_thread, to_wide(dll), kPollSeconds);
  } catch (...) {
    return fatal("the polling thread could not be started");
  }
  write_stdout_line("[daemon] entering message loop...");
  MSG msg;
  // Tested before each wait; the WM_NULL that the Ctrl-C handler posts wakes GetMessageW so this
  // test runs.
  while (!SHUTDOWN_REQUESTED.load()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // -1 is an error from GetMessageW and ends the loop just as WM_QUIT does.
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  write_stdout_line("[daemon] message loop exited");
  WTSUnRegisterSessionNotification(hwnd);
  write_stdout_line("[daemon] WTSUnRegisterSessionNotification OK");
  // Cleared before DestroyWindow so a late Ctrl-C does not post to the window being destroyed.
  g_window.store(nullptr);
  DestroyWindow(hwnd);
  UnregisterClassW(kClassName, module);
  write_stdout_line("[daemon] window + class destroyed");
  stop_open_api();
  // The poller returns only once SHUTDOWN_REQUESTED is set, and it may finish its current sleep
  // first.
  poller.join();
  write_stdout_line("[daemon] polling thread joined");
  write_stdout_line("[daemon] exited cleanly");
  return 0;
}

}  // namespace tarnel
