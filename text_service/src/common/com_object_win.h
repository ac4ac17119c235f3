// Shared object model of the library's COM classes: one identity (shaped like
// IInspectable), one atomic count for all interface pointers, the common
// interfaces IUnknown / IInspectable / IAgileObject, and IWeakReferenceSource.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "common/com_ptr_win.h"
#include "common/module_refs.h"
#include "common/tsf_decl.h"

namespace tarnel {

class ComObjectBase;

// What a weak reference points at; cleared when the object dies.
struct WeakTarget {
  std::mutex mutex;
  ComObjectBase* object = nullptr;
};

// Non-interface part of every object: the count and the weak-reference slot.
class ComObjectBase {
 public:
  ComObjectBase(const ComObjectBase&) = delete;
  ComObjectBase& operator=(const ComObjectBase&) = delete;

  // Adds a reference unless the count already reached 0.
  bool try_add_ref();
  virtual IInspectable* identity() = 0;

 protected:
  ComObjectBase() = default;
  virtual ~ComObjectBase();

  ULONG add_ref_impl() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG release_impl();
  HRESULT get_weak_reference(IWeakReference** out);

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex weak_mutex_;
  ComPtr<IWeakReference> weak_;  // made on first request, shared afterwards
  std::shared_ptr<WeakTarget> weak_target_;
  ModuleRef module_ref_;
};

bool is_iid(REFIID a, const GUID& b);

// True when a reference parameter came in as a NULL pointer from a C caller.
bool is_null_ref(const void* address);

// Derived supplies `void* query_interface(REFIID)` for its own interfaces.
// Methods are noexcept: a fault inside one stops the process instead of
// unwinding into the COM caller.
template <class Derived, class... Interfaces>
class ComObject : public ComObjectBase,
                  public IInspectable,
                  public IWeakReferenceSource,
                  public Interfaces... {
 public:
  IInspectable* identity() override { return static_cast<IInspectable*>(this); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) noexcept override {
    if (!ppv || is_null_ref(&riid)) return E_POINTER;
    void* found = nullptr;
    if (is_iid(riid, IID_IUnknown) || is_iid(riid, guids::IID_Inspectable) ||
        is_iid(riid, guids::IID_AgileObject)) {
      found = identity();
    } else if (is_iid(riid, __uuidof(IWeakReferenceSource))) {
      found = static_cast<IWeakReferenceSource*>(this);
    } else {
      found = static_cast<Derived*>(this)->query_interface(riid);
    }
    *ppv = found;
    if (!found) return E_NOINTERFACE;
    add_ref_impl();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return add_ref_impl(); }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return release_impl(); }

  // IInspectable: no IIDs, empty class name, base trust.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) noexcept override {
    if (!count || !iids) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) noexcept override {
    if (!name) return E_POINTER;
    *name = nullptr;  // the empty string
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) noexcept override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** out) noexcept override {
    return get_weak_reference(out);
  }
};

}  // namespace tarnel
