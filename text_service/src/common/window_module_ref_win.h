// A window whose procedure lives in this library and which can outlive every
// COM object of it (it stays open after the text service is deactivated)
// keeps the library loaded: it holds one module reference from WM_NCCREATE to
// WM_NCDESTROY, so DllCanUnloadNow answers S_FALSE while it exists.
#pragma once

#include <windows.h>

#include "common/com_guard_win.h"

namespace tarnel {

// Takes the window's reference when WM_NCCREATE succeeded and gives it back at
// WM_NCDESTROY; `result` is what the procedure answered.
void hold_module_for_window(HWND hwnd, UINT msg, LRESULT result) noexcept;

// `Proc` guarded against exceptions, its window holding the library loaded;
// the class is registered with this instead of `Proc` itself.
template <WNDPROC Proc>
LRESULT CALLBACK module_holding_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) noexcept {
  const LRESULT result = guarded_wnd_proc<Proc>(hwnd, msg, wparam, lparam);
  hold_module_for_window(hwnd, msg, result);
  return result;
}

}  // namespace tarnel
