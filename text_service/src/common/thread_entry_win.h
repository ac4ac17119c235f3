// The entry of the library's own threads (the engine loader, the feedback
// package, an HTTP connection, a recognition): an exception that leaves the
// thread's work stops there, since past it the process would end, the
// application that loaded the library included.
#pragma once

#include "common/com_guard_win.h"

namespace tarnel {

// Runs `work`; when it throws, `on_exception` gets the exception's text.
// Whatever that throws in turn is dropped: not even a line could be made, and
// the thread ends all the same.
template <class Work, class OnException>
void run_at_thread_entry(Work&& work, OnException&& on_exception) noexcept {
  try {
    work();
  } catch (...) {
    try {
      on_exception(current_exception_text());
    } catch (...) {
    }
  }
}

}  // namespace tarnel
