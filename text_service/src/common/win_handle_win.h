// Owning kernel handle: closed on destruction.
#pragma once

#include <windows.h>

#include <utility>

namespace tarnel {

// Owns at most one kernel handle. Copying is deleted so only one object ever closes it, and a move
// leaves the source empty.
class WinHandle {
 public:
  WinHandle() = default;
  // INVALID_HANDLE_VALUE is stored as null, so operator bool and reset treat both Windows failure
  // values as empty.
  explicit WinHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;
  WinHandle(WinHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  WinHandle& operator=(WinHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  ~WinHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (HANDLE h = std::exchange(h_, nullptr)) CloseHandle(h);
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace tarnel
