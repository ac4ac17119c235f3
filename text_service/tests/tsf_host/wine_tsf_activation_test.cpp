// Wine's own TSF activates the registered text service: registration under
// HKLM, a Chinese locale (the test runs with LC_ALL=zh_CN.UTF-8), and
// ActivateLanguageProfile after ITfThreadMgr::Activate. Wine routes no keys,
// so what is checked is that Activate and Deactivate run through: the
// compartments are written and the status bar comes and goes.
#include "scenario_support.h"

namespace tsf_host {
namespace {

// Registers the library for the test and removes the registration after it.
class Registration {
 public:
  explicit Registration(HMODULE library) : library_(library) { hr = call("DllRegisterServer"); }
  ~Registration() {
    if (SUCCEEDED(hr)) call("DllUnregisterServer");
  }
  HRESULT hr = E_FAIL;

 private:
  HRESULT call(const char* name) {
    auto fn = reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
    return fn ? fn() : E_FAIL;
  }
  HMODULE library_;
};

int compartment(ITfThreadMgr* tm, const GUID& id) {
  ComPtr<ITfCompartmentMgr> manager;
  ComPtr<ITfCompartment> c;
  if (FAILED(tm->QueryInterface(IID_ITfCompartmentMgr, manager.put_void())) ||
      FAILED(manager->GetCompartment(id, c.put())))
    return -1;
  VARIANT v;
  VariantInit(&v);
  c->GetValue(&v);
  return v.vt == VT_I4 ? v.lVal : -1;
}

TEST(WineTsf, ActivatesAndDeactivatesTheRegisteredTextService) {
  HMODULE library = LoadLibraryW((exe_dir() + L"\\tarnel_ime_tsf.dll").c_str());
  ASSERT_NE(library, nullptr);
  Registration registration(library);
  ASSERT_EQ(registration.hr, S_OK);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    ComPtr<ITfThreadMgr> tm;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, tm.put_void()),
        S_OK);
    TfClientId tid = 0;
    ASSERT_EQ(tm->Activate(&tid), S_OK);
    // A focused document with one context, so that Activate goes all the way.
    ComPtr<ITfDocumentMgr> document;
    ASSERT_EQ(tm->CreateDocumentMgr(document.put()), S_OK);
    ComPtr<ITfContext> context;
    TfEditCookie ec = 0;
    ASSERT_EQ(document->CreateContext(tid, 0, nullptr, context.put(), &ec), S_OK);
    ASSERT_EQ(document->Push(context.get()), S_OK);
    ASSERT_EQ(tm->SetFocus(document.get()), S_OK);

    ComPtr<ITfInputProcessorProfiles> profiles;
    ASSERT_EQ(CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ITfInputProcessorProfiles, profiles.put_void()),
              S_OK);
    ASSERT_EQ(profiles->ActivateLanguageProfile(tarnel::guids::CLSID_TextService, 0x0804,
                                                tarnel::guids::TextServiceProfile),
              S_OK);
    Driver::pump();
    EXPECT_EQ(compartment(tm.get(), GUID_COMPARTMENT_KEYBOARD_OPENCLOSE), 1);
    EXPECT_EQ(compartment(tm.get(), tarnel::guids::COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION), 9);
    HWND bar = FindWindowW(L"TarnelStatusBar", L"TarnelBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar));

    EXPECT_EQ(tm->Deactivate(), S_OK);
    Driver::pump();
    EXPECT_EQ(FindWindowW(L"TarnelStatusBar", L"TarnelBar"), nullptr);
    tm->SetFocus(nullptr);
    document->Pop(TF_POPF_ALL);
  }
  CoUninitialize();
}

}  // namespace
}  // namespace tsf_host
