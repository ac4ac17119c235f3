/*
 * Implements the reference counting and weak references shared by the library's COM objects. The
 * count lives in ComObjectBase; a weak reference holds a shared WeakTarget whose mutex guards a
 * raw pointer back to the object. Resolve takes a strong reference only through try_add_ref under
 * that mutex, and release_impl clears the pointer under the same mutex before deleting, so a weak
 * reference never revives a dying object.
 */
#include "common/com_object_win.h"

#include <cstring>

namespace tarnel {

bool is_iid(REFIID a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

bool is_null_ref(const void* address) {
  // Read through a volatile so the compiler cannot assume a reference is never null.
  const void* volatile p = address;
  return p == nullptr;
}

namespace {

// The weak reference handed out by IWeakReferenceSource.
class WeakReference final : public IWeakReference, public IAgileObject {
 public:
  explicit WeakReference(std::shared_ptr<WeakTarget> target) : target_(std::move(target)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (is_iid(riid, IID_IUnknown) || is_iid(riid, __uuidof(IWeakReference))) {
      *ppv = static_cast<IWeakReference*>(this);
    } else if (is_iid(riid, guids::IID_AgileObject)) {
      *ppv = static_cast<IAgileObject*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

  // A strong reference for riid while the object lives; NULL (and S_OK) after.
  HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IInspectable* strong = nullptr;
    {
      std::lock_guard<std::mutex> g(target_->mutex);
      // try_add_ref refuses a count already at 0: the object may sit between its last release and
      // the clearing of the pointer.
      if (target_->object && target_->object->try_add_ref()) strong = target_->object->identity();
    }
    if (!strong) return S_OK;
    // The strong reference only bridges to QueryInterface, which adds its own reference for the
    // caller.
    const HRESULT hr = strong->QueryInterface(riid, reinterpret_cast<void**>(out));
    strong->Release();
    return hr;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::shared_ptr<WeakTarget> target_;
  ModuleRef module_ref_;
};

}  // namespace

ComObjectBase::~ComObjectBase() = default;

bool ComObjectBase::try_add_ref() {
  ULONG n = refs_.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads n, so the loop retries until it increments a nonzero
  // count or sees 0.
  while (n != 0) {
    if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

ULONG ComObjectBase::release_impl() {
  const ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n != 0) return n;
  std::shared_ptr<WeakTarget> target;
  {
    std::lock_guard<std::mutex> g(weak_mutex_);
    target = weak_target_;
  }
  if (target) {
    // After this no Resolve can reach the object.
    std::lock_guard<std::mutex> g(target->mutex);
    target->object = nullptr;
  }
  delete this;
  return 0;
}

HRESULT ComObjectBase::get_weak_reference(IWeakReference** out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> g(weak_mutex_);
  if (!weak_) {
    weak_target_ = std::make_shared<WeakTarget>();
    weak_target_->object = this;
    // attach adopts the WeakReference's initial count of 1, which weak_ keeps for the object's
    // life; each caller gets an extra reference.
    weak_ = ComPtr<IWeakReference>::attach(new WeakReference(weak_target_));
  }
  weak_->AddRef();
  *out = weak_.get();
  return S_OK;
}

}  // namespace tarnel
