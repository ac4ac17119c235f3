// Minimal COM plumbing for the test host's own objects: one count, a
// QueryInterface table supplied by the derived class, and a macro for the
// interface methods the text service never calls.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <utility>

#include "common/com_ptr_win.h"

namespace tsf_host {

// Methods the text service does not call answer E_NOTIMPL.
#define TSF_HOST_NOTIMPL(signature) \
  HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }

using tarnel::ComPtr;

// A new reference for an out-parameter.
template <class T>
T* copy_out(const ComPtr<T>& p) {
  if (p) p->AddRef();
  return p.get();
}

template <class Derived, class... Interfaces>
class HostObject : public Interfaces... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown ? static_cast<Derived*>(this)->identity()
                                : static_cast<Derived*>(this)->find_interface(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 public:
  virtual ~HostObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace tsf_host
