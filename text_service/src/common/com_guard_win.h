// Exceptions stop at the boundary where Windows or TSF calls this library: a
// COM method answers with an HRESULT, a window procedure with the message's
// default answer, and the host application never unwinds through our frames.
#pragma once

#include <windows.h>

namespace tarnel {

// For use inside catch (...): names the exception being handled ("unknown
// exception" for one that is not a std::exception).
const char* current_exception_text() noexcept;

// For use inside catch (...) at a COM method's boundary: logs one line naming
// `where` and answers E_OUTOFMEMORY for std::bad_alloc, E_FAIL for anything else.
HRESULT hresult_of_current_exception(const char* where) noexcept;

// For use inside catch (...) at a window procedure's boundary: logs one line
// naming `where` and answers what DefWindowProcW answers for the message.
LRESULT default_answer_after_exception(const char* where, HWND hwnd, UINT msg, WPARAM wparam,
                                       LPARAM lparam) noexcept;

// A window procedure that runs `Proc` and stops any exception it throws; the
// class is registered with this instead of `Proc` itself.
template <WNDPROC Proc>
LRESULT CALLBACK guarded_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) noexcept {
  try {
    return Proc(hwnd, msg, wparam, lparam);
  } catch (...) {
    return default_answer_after_exception("window procedure", hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
