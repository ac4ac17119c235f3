// The slot of the typing engine's handle: empty, then loading (exactly one
// loader at a time), then published for good. A load that failed (a
// dictionary not there yet, or one another program held locked for longer
// than the loader tried) is tried again once kRetryAfterMs have passed, so
// that the process does not type without an engine for the rest of its life. One atomic state, so a caller that
// races with the publication can never start a second loader.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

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

  // The loader's outcome: a handle is kept for good; NULL is a failed load at
  // `now_ms`. The first outcome is then told to whoever asked when_settled.
  void publish(TarnelEngine* handle, std::uint64_t now_ms) {
    if (!handle) {
      failed_once_.store(true, std::memory_order_release);
      failed_at_.store(now_ms, std::memory_order_release);
      state_.store(kFailed, std::memory_order_release);
    } else {
      handle_.store(handle, std::memory_order_release);
      state_.store(kPublished, std::memory_order_release);
    }
    std::vector<std::function<void()>> waiting;
    {
      const std::lock_guard<std::mutex> lock(settle_mutex_);
      settled_ = true;
      waiting.swap(waiting_);
    }
    for (auto& notify : waiting) notify();
  }

  // Runs `notify` once the first load has ended (with a handle or without):
  // on the loader's thread as it publishes, or at once when it already has.
  void when_settled(std::function<void()> notify) {
    {
      const std::lock_guard<std::mutex> lock(settle_mutex_);
      if (!settled_) {
        waiting_.push_back(std::move(notify));
        return;
      }
    }
    notify();
  }

  // The published handle, without starting a load; NULL while none is.
  TarnelEngine* published() const {
    return state_.load(std::memory_order_acquire) == kPublished ? handle_.load(std::memory_order_acquire) : nullptr;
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
  std::mutex settle_mutex_;
  bool settled_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace tarnel
