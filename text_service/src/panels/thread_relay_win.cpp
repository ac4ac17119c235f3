/*
 * Runs closures on the thread that created a relay window. Each task is boxed on the heap, and its
 * pointer is posted in a private WM_APP message. The window procedure then takes ownership, runs
 * the task and frees it. On the owning thread, run_on_relay_thread calls the task at once, while
 * post_to_relay_thread always queues it. When the window is destroyed, its queued tasks are freed
 * without running.
 */
#include "panels/thread_relay_win.h"

#include <memory>
#include <utility>

#include "common/text_format.h"
#include "common/window_module_ref_win.h"
#include "panels/popup_window_win.h"

namespace tarnel {
namespace {

constexpr wchar_t kRelayClass[] = L"TarnelThreadRelay";
constexpr UINT kRunTaskMessage = WM_APP + 7;

// Frees the tasks posted to a window that is going away; they never run.
void drop_queued_tasks(HWND hwnd) {
  MSG msg;
  // The filter on this window and this one message removes only relay tasks; other queued messages
  // stay.
  while (PeekMessageW(&msg, hwnd, kRunTaskMessage, kRunTaskMessage, PM_REMOVE)) {
    delete reinterpret_cast<RelayTask*>(msg.lParam);
  }
}

LRESULT CALLBACK relay_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kRunTaskMessage: {
      // The unique_ptr frees the task even when it throws, and an empty function is skipped.
      const std::unique_ptr<RelayTask> task(reinterpret_cast<RelayTask*>(lparam));
      if (task && *task) (*task)();
      return 0;
    }
    case WM_DESTROY:
      drop_queued_tasks(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

bool owned_by_calling_thread(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }

}  // namespace

ThreadRelay::ThreadRelay() {
  if (!ensure_popup_class(kRelayClass, module_holding_wnd_proc<relay_wnd_proc>)) {
    write_stderr_line("[tarnel_tsf] thread relay: the window class cannot be registered");
    return;
  }
  // HWND_MESSAGE gives a message-only window, which is never shown but still receives posted
  // messages.
  window_ = CreateWindowExW(0, kRelayClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
  if (!window_) write_stderr_line("[tarnel_tsf] thread relay: the window cannot be made");
}

ThreadRelay::~ThreadRelay() {
  if (window_) DestroyWindow(window_);
}

bool run_on_relay_thread(HWND relay, RelayTask task) {
  if (!relay || !IsWindow(relay)) return false;
  if (owned_by_calling_thread(relay)) {
    // On the owning thread, the task runs synchronously inside the caller, before this returns.
    task();
    return true;
  }
  return post_to_relay_thread(relay, std::move(task));
}

bool post_to_relay_thread(HWND relay, RelayTask task) {
  if (!relay || !IsWindow(relay)) return false;
  auto posted = std::make_unique<RelayTask>(std::move(task));
  if (!PostMessageW(relay, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(posted.get()))) return false;
  // Released only after a successful post; if the post fails, the unique_ptr deletes the task
  // unrun.
  posted.release();  // the relay's procedure owns it now
  return true;
}

}  // namespace tarnel
