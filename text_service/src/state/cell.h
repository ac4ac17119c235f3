// A shared value behind its own mutex. Holders keep a counted reference to the
// cell (SharedCell), so an edit session, the language-bar button or the status
// bar can keep using it after the call that handed it over.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tarnel {

template <class T>
class Cell {
 public:
  // Exclusive access to the value while the guard lives.
  class Guard {
   public:
    explicit Guard(Cell& c) : lock_(c.mutex_), value_(c.value_) {}
    T& operator*() const { return value_; }
    T* operator->() const { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Cell() = default;
  explicit Cell(T initial) : value_(std::move(initial)) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  Guard lock() { return Guard(*this); }

  // Copy of the value, taken under the lock.
  T get() {
    std::lock_guard<std::mutex> g(mutex_);
    return value_;
  }
  void set(T v) {
    [[maybe_unused]] T old;
    {
      std::lock_guard<std::mutex> g(mutex_);
      old = std::exchange(value_, std::move(v));
    }
    // `old` is released after the lock: a COM Release may run foreign code.
  }

 private:
  std::mutex mutex_;
  T value_{};
};

template <class T>
using SharedCell = std::shared_ptr<Cell<T>>;

template <class T>
SharedCell<T> make_cell(T initial = T{}) {
  return std::make_shared<Cell<T>>(std::move(initial));
}

}  // namespace tarnel
