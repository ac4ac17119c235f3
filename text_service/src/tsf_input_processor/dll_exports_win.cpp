// The five COM exports of tarnel_ime_tsf.dll, and its entry point.
#include <windows.h>

#include "common/module_refs.h"
#include "common/tsf_decl.h"
#include "panels/colour_text_win.h"
#include "tsf_input_processor/class_factory_win.h"
#include "tsf_input_processor/register_exports_win.h"

using namespace tarnel;

extern "C" {

// Nothing is released here: code of other libraries run under the loader lock
// can deadlock, and at process exit those libraries may be detached already.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
  if (is_null_ref(&rclsid) || !ppv) return E_POINTER;
  if (!is_iid(rclsid, guids::CLSID_TextService)) return REGDB_E_CLASSNOTREG;
  auto* factory = new TextServiceFactory();
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

// Once this answers S_OK the host may unload the library: nothing of it runs
// any more, so the drawing factories it made for the process go back now.
HRESULT STDAPICALLTYPE DllCanUnloadNow() noexcept {
  if (!module_can_unload()) return S_FALSE;
  release_shared_factories();
  return S_OK;
}

HRESULT STDAPICALLTYPE DllRegisterServer() noexcept { return register_server(); }

HRESULT STDAPICALLTYPE DllUnregisterServer() noexcept { return unregister_server(); }

// An uninstall request unregisters; an install request registers.
HRESULT STDAPICALLTYPE DllInstall(BOOL install, PCWSTR) noexcept {
  return install ? register_server() : unregister_server();
}

}  // extern "C"
