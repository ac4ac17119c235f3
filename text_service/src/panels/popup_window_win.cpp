/*
 * Registers popup classes on the host program's module and creates popups that never take
 * activation. It also places, clips and closes them. A caller runs ensure_popup_class with its
 * procedure before create_popup with that class name, then show_popup_at to show the popup.
 * popup_default_proc answers WM_CLOSE with DestroyWindow, so both close helpers end in
 * destruction.
 */
#include "panels/popup_window_win.h"

namespace tarnel {

bool class_registered_with(HINSTANCE module, const wchar_t* class_name, WNDPROC proc) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (!GetClassInfoExW(module, class_name, &existing)) return false;
  // The same procedure means the class is usable as it is. Any other procedure marks a stale
  // class, which is removed so that RegisterClassExW can take the name again.
  if (existing.lpfnWndProc == proc) return true;
  UnregisterClassW(class_name, module);
  return false;
}

bool ensure_popup_class(const wchar_t* class_name, WNDPROC proc) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (class_registered_with(module, class_name, proc)) return true;
  HCURSOR arrow = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!arrow) return false;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = module;
  wc.hCursor = arrow;
  // COLOR_WINDOW + 1 is the Win32 way of naming a system colour as the class's background brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = class_name;
  return RegisterClassExW(&wc) != 0;
}

HWND create_popup(const wchar_t* class_name, const wchar_t* title, int width, int height) {
  return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, class_name, title, WS_POPUP, 0,
                         0, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

namespace {

screen::Area work_area_of_monitor(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    return area_of(info.rcWork);
  }
  // With no monitor, or with monitor information that cannot be read, this is the primary screen's
  // full size at the origin.
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

screen::Area work_area_of(HWND window) {
  return work_area_of_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

screen::Area work_area_at(POINT point) {
  return work_area_of_monitor(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST));
}

screen::Area window_area(HWND window) {
  RECT r{};
  return GetWindowRect(window, &r) ? area_of(r) : screen::Area{};
}

void show_popup_at(HWND hwnd, int x, int y, int width, int height) {
  SetWindowPos(hwnd, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void set_rounded_region(HWND hwnd, int width, int height, int ellipse) {
  HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, ellipse, ellipse);
  // On success the system owns the region.
  if (region && !SetWindowRgn(hwnd, region, TRUE)) DeleteObject(region);
}

void hide_and_close(HWND hwnd, bool hide_first, CloseHow how) {
  if (!hwnd) return;
  if (hide_first) ShowWindow(hwnd, SW_HIDE);
  // Hiding comes first, and a handle that no longer names a window gets no WM_CLOSE.
  if (!IsWindow(hwnd)) return;
  if (how == CloseHow::Post) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  } else {
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
  }
}

void close_from_any_thread(HWND hwnd) {
  // A null handle counts as not our own, and hide_and_close then returns at once.
  const bool own = hwnd && GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
  hide_and_close(hwnd, own, own ? CloseHow::Send : CloseHow::Post);
}

LRESULT popup_default_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      // Keeps the host program's window active and focused while the popup is clicked.
      return MA_NOACTIVATE;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
