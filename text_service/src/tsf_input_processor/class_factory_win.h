// The class factory of CLSID_TextService.
#pragma once

#include "common/com_object_win.h"

namespace tarnel {

class TextServiceFactory final : public ComObject<TextServiceFactory, IClassFactory> {
 public:
  void* query_interface(REFIID riid);

  // pUnkOuter is ignored: an aggregation request gets a plain object.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept override;
  // Counts server locks, so DllCanUnloadNow refuses while a host holds one.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

 private:
  ~TextServiceFactory() override = default;
};

}  // namespace tarnel
