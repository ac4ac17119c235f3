// The slot of the typing engine's handle: empty, then loading (exactly one
// loader at a time), then published for good. A load that failed (a
// dictionary another program held locked, one not there yet) is tried again
// once kRetryAfterMs have passed, so that the process does not type without
// an engine for the rest of its life. One atomic state, so a caller that
// races with the publication can never start a second loader.
#pragma once

#include <atomic>
#include <cstdint>

struct TarnelEngine;

namespace tarnel {

class TypingEngineSlot {
 public:
  static constexpr std::uint64_t kRetryAfterMs = 3000;

  // The published handle; NULL while none is. The first call, and the first
  // call at least kRetryAfterMs after a failed load (at `now_ms`, a monotonic
  // clock), claims the load and runs start(), which must end in publish(), or
  // in abandon() when no loader could be started.
  template <class Start>
  TarnelEngine* get(Start&& start, std::uint64_t now_ms) {
    int state = state_.load(std::memory_order_acquire);
    if (state == kPublished) return handle_.load(std::memory_order_acquire);
    if (state == kFailed && now_ms - failed_at_.load(std::memory_order_acquire) < kRetryAfterMs) return nullptr;
    if ((state == kIdle || state == kFailed) && state_.compare_exchange_strong(state, kLoading, std::memory_order_acq_rel))
      start();
    return nullptr;
  }

  // The loader's outcome: a handle is kept for good; NULL is a failed load at `now_ms`.
  void publish(TarnelEngine* handle, std::uint64_t now_ms) {
    if (!handle) {
      failed_once_.store(true, std::memory_order_release);
      failed_at_.store(now_ms, std::memory_order_release);
      state_.store(kFailed, std::memory_order_release);
      return;
    }
    handle_.store(handle, std::memory_order_release);
    state_.store(kPublished, std::memory_order_release);
  }

  // No loader could be started: a later get() tries again.
  void abandon() { state_.store(kIdle, std::memory_order_release); }

  // The first load is running. A later try, after a failure, is not waited
  // for: keys go on as without an engine until it has succeeded.
  bool loading() const {
    return state_.load(std::memory_order_acquire) == kLoading && !failed_once_.load(std::memory_order_acquire);
  }

 private:
  static constexpr int kIdle = 0, kLoading = 1, kPublished = 2, kFailed = 3;
  std::atomic<int> state_{kIdle};
  std::atomic<TarnelEngine*> handle_{nullptr};
  std::atomic<std::uint64_t> failed_at_{0};
  std::atomic<bool> failed_once_{false};
};

}  // namespace tarnel
