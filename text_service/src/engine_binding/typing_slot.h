// The slot of the typing engine's handle: empty, then loading (exactly one
// loader started), then published for good. One atomic state, so a caller
// that races with the publication can never start a second loader.
#pragma once

#include <atomic>

struct TarnelEngine;

namespace tarnel {

class TypingEngineSlot {
 public:
  // The published handle (NULL included); NULL while nothing is published.
  // The first call claims the load and runs start(), which must end in
  // publish(), or in abandon() when no loader could be started.
  template <class Start>
  TarnelEngine* get(Start&& start) {
    int state = state_.load(std::memory_order_acquire);
    if (state == kPublished) return handle_.load(std::memory_order_acquire);
    if (state == kIdle && state_.compare_exchange_strong(state, kLoading, std::memory_order_acq_rel)) start();
    return nullptr;
  }

  void publish(TarnelEngine* handle) {
    handle_.store(handle, std::memory_order_release);
    state_.store(kPublished, std::memory_order_release);
  }

  // No loader could be started: a later get() tries again.
  void abandon() { state_.store(kIdle, std::memory_order_release); }

  bool loading() const { return state_.load(std::memory_order_acquire) == kLoading; }

 private:
  static constexpr int kIdle = 0, kLoading = 1, kPublished = 2;
  std::atomic<int> state_{kIdle};
  std::atomic<TarnelEngine*> handle_{nullptr};
};

}  // namespace tarnel
