// Result values for recoverable failures: a value or a message text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tarnel {

template <class T>
struct Result {
  std::optional<T> value;
  std::string error;

  static Result ok(T v) { return Result{std::move(v), {}}; }
  static Result fail(std::string message) { return Result{std::nullopt, std::move(message)}; }
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  T& operator*() { return *value; }
};

// Success or a message, for operations without a value.
struct Status {
  bool ok_ = true;
  std::string error;

  static Status ok() { return {}; }
  static Status fail(std::string message) { return Status{false, std::move(message)}; }
  explicit operator bool() const { return ok_; }
};

}  // namespace tarnel
