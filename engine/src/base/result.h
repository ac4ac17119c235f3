// Result values for recoverable failures: a value or the message text of why
// there is none.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tarnel {

template <class T>
class Result {
 public:
  static Result success(T value) {
    Result r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static Result failure(std::string message) {
    Result r;
    r.error_ = std::move(message);
    return r;
  }

  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  Result() = default;

  std::optional<T> value_;
  std::string error_;
};

// Success without a value, or a message. Success is its own flag, so a
// failure whose message happens to be empty still reads as a failure. A
// default Status is a success.
class Status {
 public:
  Status() = default;
  static Status success() { return {}; }
  static Status failure(std::string message) { return Status(false, std::move(message)); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  Status(bool ok, std::string message) : ok_(ok), error_(std::move(message)) {}

  bool ok_ = true;
  std::string error_;
};

}  // namespace tarnel
