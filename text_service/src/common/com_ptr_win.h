// Owning COM interface pointer: one reference, released on destruction.
#pragma once

#include <unknwn.h>

#include <utility>

namespace tarnel {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Adopts a reference the caller already owns.
  static ComPtr attach(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  T* detach() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Out-parameter for a call that returns a new reference.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // QueryInterface for another interface; empty when refused.
  template <class U>
  ComPtr<U> as(REFIID iid, HRESULT* hr_out = nullptr) const {
    ComPtr<U> r;
    HRESULT hr = p_ ? p_->QueryInterface(iid, r.put_void()) : E_POINTER;
    if (hr_out) *hr_out = hr;
    return r;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace tarnel
