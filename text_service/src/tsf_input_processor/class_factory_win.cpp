/*
 * Makes TextService objects for COM and counts server locks. Each lock taken holds a module
 * reference, and an unlock gives one back only while some lock remains.
 */
#include "tsf_input_processor/class_factory_win.h"

#include <atomic>

#include "tsf_input_processor/text_service_win.h"

namespace tarnel {
namespace {
std::atomic<long> g_server_locks{0};
}

void* TextServiceFactory::query_interface(REFIID riid) {
  if (is_iid(riid, IID_IClassFactory)) return static_cast<IClassFactory*>(this);
  return nullptr;
}

HRESULT TextServiceFactory::CreateInstance(IUnknown*, REFIID riid, void** ppv) noexcept {
  if (ppv) *ppv = nullptr;
  // ppv is cleared first, so a caller never reads a stale pointer on failure.
  if (!ppv || is_null_ref(&riid)) return E_POINTER;
  TextService* service = make_text_service();
  const HRESULT hr = service->QueryInterface(riid, ppv);
  // Drops the creation reference: after a failed QueryInterface the service is freed; otherwise
  // the caller's reference keeps it.
  service->Release();
  return hr;
}

HRESULT TextServiceFactory::LockServer(BOOL lock) noexcept {
  if (lock) {
    g_server_locks.fetch_add(1);
    module_add_ref();
    return S_OK;
  }
  // An unbalanced unlock must not drive the count below the locks taken.
  long n = g_server_locks.load();
  while (n > 0) {
    // On a lost race n is reloaded and tried again; at zero the loop ends without releasing.
    if (g_server_locks.compare_exchange_weak(n, n - 1)) {
      module_release();
      break;
    }
  }
  return S_OK;
}

}  // namespace tarnel
