// The drawing factories the text service makes for the process are given back
// when the library may be unloaded (DllCanUnloadNow answering S_OK, not in
// DllMain under the loader lock), not left behind by every load. Its own program:
// the factory is made once per load, so the library must be loaded here first.
#include <dwrite.h>

#include <cstring>

#include "status_bar_support.h"

namespace tsf_host {
namespace {

using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
using CreateDWriteFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// The factory the library made, with one reference of this test's own.
IUnknown* g_dwrite = nullptr;

// An isolated factory, whose count of references is the library's alone.
HRESULT WINAPI watched_dwrite_create(DWRITE_FACTORY_TYPE, REFIID iid, IUnknown** out) {
  const auto create = reinterpret_cast<CreateDWriteFactoryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"dwrite.dll"), "DWriteCreateFactory")));
  const HRESULT hr = create(DWRITE_FACTORY_TYPE_ISOLATED, iid, out);
  if (SUCCEEDED(hr) && !g_dwrite) {
    g_dwrite = *out;
    g_dwrite->AddRef();
  }
  return hr;
}

FARPROC WINAPI watching_get_proc_address(HMODULE module, LPCSTR name) {
  if (!IS_INTRESOURCE(name) && std::strcmp(name, "DWriteCreateFactory") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&watched_dwrite_create));
  return GetProcAddress(module, name);
}

TEST(SharedFactories, GivenBackWhenTheLibraryIsUnloaded) {
  use_build_engine();
  HostWindow host;
  HMODULE library = nullptr;
  {
    Driver d;
    ASSERT_TRUE(d.tip);
    library = d.library();
    patch_import(library, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&watching_get_proc_address));
    ASSERT_EQ(d.activate(), S_OK);
    ASSERT_TRUE(d.wait_for_engine());
    settle();  // the status bar is painted: its emoji check makes the DirectWrite factory
    d.deactivate();
  }
  settle();
  ASSERT_NE(g_dwrite, nullptr) << "the library made no DirectWrite factory";
  const auto can_unload =
      reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
  ASSERT_EQ(can_unload(), S_OK);
  g_dwrite->AddRef();
  EXPECT_EQ(g_dwrite->Release(), 1u) << "still held once the library may be unloaded";
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(library, path, MAX_PATH);
  ASSERT_TRUE(FreeLibrary(library));
  EXPECT_EQ(GetModuleHandleW(path), nullptr) << "the library is still loaded";
  EXPECT_EQ(g_dwrite->Release(), 0u) << "the library kept its reference";
}

}  // namespace
}  // namespace tsf_host
