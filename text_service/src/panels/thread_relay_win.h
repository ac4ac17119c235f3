// Work handed to the UI thread of a text service. TSF's objects (a document's
// context, its compositions) may only be called on the thread that owns them,
// while the status bar can run on another UI thread of the same process: a
// message-only window made on the service's thread runs the work there.
#pragma once

#include <windows.h>

#include <functional>

namespace tarnel {

using RelayTask = std::function<void()>;

// The relay window of one text service: made on the calling thread, destroyed
// there too (a window can only be destroyed by its own thread). Tasks still
// queued when it goes are dropped without running.
class ThreadRelay {
 public:
  ThreadRelay();
  ~ThreadRelay();
  ThreadRelay(const ThreadRelay&) = delete;
  ThreadRelay& operator=(const ThreadRelay&) = delete;

  // Null when the window could not be made.
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// Runs `task` at once when `relay` belongs to the calling thread, else posts it
// to the relay's thread. False, and the task is not run, without a relay or
// when the post fails (the window is gone).
bool run_on_relay_thread(HWND relay, RelayTask task);

// Posts `task` to the relay's thread, also from that thread itself (it runs
// once the work under way there has returned to the message loop). False,
// and the task is not run, without a relay or when the post fails.
bool post_to_relay_thread(HWND relay, RelayTask task);

}  // namespace tarnel
