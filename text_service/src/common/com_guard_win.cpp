/*
 * Turns an exception caught at a boundary with Windows into one logged line plus an HRESULT or the
 * message's default answer. Each helper rethrows the exception in hand to learn its type, so all
 * of them must run inside a catch block.
 */
#include "common/com_guard_win.h"

#include <exception>
#include <new>
#include <string>

#include "common/text_format.h"

namespace tarnel {
namespace {

void log_exception(const char* where) noexcept {
  try {
    write_stderr_line(std::string("[tarnel_tsf] ") + where + ": exception stopped at the boundary: " +
                      current_exception_text());
  } catch (...) {
    // Nothing is left to report with when even the line cannot be built.
  }
}

}  // namespace

const char* current_exception_text() noexcept {
  try {
    // Rethrowing with no exception in hand calls std::terminate, which is why this is only for use
    // inside a catch.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

HRESULT hresult_of_current_exception(const char* where) noexcept {
  log_exception(where);
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

LRESULT default_answer_after_exception(const char* where, HWND hwnd, UINT msg, WPARAM wparam,
                                       LPARAM lparam) noexcept {
  log_exception(where);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace tarnel
