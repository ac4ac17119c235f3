// The thread side of the TSF test host: thread manager with its keystroke
// manager, compartment manager, event-sink source and language-bar item
// manager, all answered by one object as TSF's thread manager does.
#pragma once

#include <map>
#include <vector>

#include "common/tsf_decl.h"
#include "host_com.h"
#include "host_document.h"

namespace tsf_host {

class Compartment final : public HostObject<Compartment, ITfCompartment> {
 public:
  Compartment() { VariantInit(&value); }
  IUnknown* identity() { return static_cast<ITfCompartment*>(this); }
  void* find_interface(REFIID riid);

  VARIANT value;
  TfClientId writer = 0;
  int writes = 0;

  HRESULT STDMETHODCALLTYPE SetValue(TfClientId tid, const VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE GetValue(VARIANT* value) override;

  ~Compartment() override { VariantClear(&value); }
};

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return memcmp(&a, &b, sizeof(GUID)) < 0; }
};

class ThreadMgr final : public HostObject<ThreadMgr, ITfThreadMgrEx, ITfKeystrokeMgr, ITfCompartmentMgr,
                                          ITfSource, ITfLangBarItemMgr> {
 public:
  IUnknown* identity() { return static_cast<ITfThreadMgr*>(this); }
  void* find_interface(REFIID riid);

  // ---- arranged and inspected by tests ----
  ComPtr<DocumentMgr> focus;      // empty: no document has the focus
  bool refuse_key_sink = false;   // AdviseKeyEventSink fails
  bool offer_langbar = true;      // answers ITfLangBarItemMgr
  bool offer_source = true;       // answers ITfSource
  bool refuse_item_sink = false;  // AdviseItemSink fails
  bool offer_ex = true;           // answers ITfThreadMgrEx
  DWORD active_flags = 0;         // what GetActiveFlags reports (TF_TMF_*)
  bool throw_in_get_focus = false;  // GetFocus throws std::bad_alloc, as a faulty host might
  ComPtr<ITfKeyEventSink> key_sink;
  TfClientId key_sink_client = 0;
  // Every advised thread-manager event sink with its cookie, in advise order:
  // like TSF, the thread manager holds as many as are advised.
  struct ThreadSink {
    DWORD cookie = 0;
    ComPtr<ITfThreadMgrEventSink> sink;
  };
  std::vector<ThreadSink> thread_sinks;
  std::vector<ComPtr<ITfLangBarItem>> langbar_items;
  ComPtr<ITfLangBarItemSink> item_sink;
  DWORD item_sink_cookie = 0;
  std::map<GUID, ComPtr<Compartment>, GuidLess> compartments;

  // The compartment's VT_I4 value, or -1 when it was never written.
  int compartment_value(const GUID& id) const;

  // ITfThreadMgr
  HRESULT STDMETHODCALLTYPE GetFocus(ITfDocumentMgr** focus) override;
  TSF_HOST_NOTIMPL(Activate(TfClientId*))
  TSF_HOST_NOTIMPL(Deactivate())
  TSF_HOST_NOTIMPL(CreateDocumentMgr(ITfDocumentMgr**))
  TSF_HOST_NOTIMPL(EnumDocumentMgrs(IEnumTfDocumentMgrs**))
  TSF_HOST_NOTIMPL(SetFocus(ITfDocumentMgr*))
  TSF_HOST_NOTIMPL(AssociateFocus(HWND, ITfDocumentMgr*, ITfDocumentMgr**))
  TSF_HOST_NOTIMPL(IsThreadFocus(WINBOOL*))
  TSF_HOST_NOTIMPL(GetFunctionProvider(REFCLSID, ITfFunctionProvider**))
  TSF_HOST_NOTIMPL(EnumFunctionProviders(IEnumTfFunctionProviders**))
  TSF_HOST_NOTIMPL(GetGlobalCompartment(ITfCompartmentMgr**))

  // ITfThreadMgrEx
  TSF_HOST_NOTIMPL(ActivateEx(TfClientId*, DWORD))
  HRESULT STDMETHODCALLTYPE GetActiveFlags(DWORD* flags) override;

  // ITfKeystrokeMgr
  HRESULT STDMETHODCALLTYPE AdviseKeyEventSink(TfClientId tid, ITfKeyEventSink* sink,
                                               WINBOOL foreground) override;
  HRESULT STDMETHODCALLTYPE UnadviseKeyEventSink(TfClientId tid) override;
  TSF_HOST_NOTIMPL(GetForeground(CLSID*))
  TSF_HOST_NOTIMPL(TestKeyDown(WPARAM, LPARAM, WINBOOL*))
  TSF_HOST_NOTIMPL(TestKeyUp(WPARAM, LPARAM, WINBOOL*))
  TSF_HOST_NOTIMPL(KeyDown(WPARAM, LPARAM, WINBOOL*))
  TSF_HOST_NOTIMPL(KeyUp(WPARAM, LPARAM, WINBOOL*))
  TSF_HOST_NOTIMPL(GetPreservedKey(ITfContext*, const TF_PRESERVEDKEY*, GUID*))
  TSF_HOST_NOTIMPL(IsPreservedKey(REFGUID, const TF_PRESERVEDKEY*, WINBOOL*))
  TSF_HOST_NOTIMPL(PreserveKey(TfClientId, REFGUID, const TF_PRESERVEDKEY*, const WCHAR*, ULONG))
  TSF_HOST_NOTIMPL(UnpreserveKey(REFGUID, const TF_PRESERVEDKEY*))
  TSF_HOST_NOTIMPL(SetPreservedKeyDescription(REFGUID, const WCHAR*, ULONG))
  TSF_HOST_NOTIMPL(GetPreservedKeyDescription(REFGUID, BSTR*))
  TSF_HOST_NOTIMPL(SimulatePreservedKey(ITfContext*, REFGUID, WINBOOL*))

  // ITfCompartmentMgr
  HRESULT STDMETHODCALLTYPE GetCompartment(REFGUID id, ITfCompartment** compartment) override;
  TSF_HOST_NOTIMPL(ClearCompartment(TfClientId, REFGUID))
  TSF_HOST_NOTIMPL(EnumCompartments(IEnumGUID**))

  // ITfSource (thread-manager event sinks)
  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown* punk, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) override;

  // ITfLangBarItemMgr
  HRESULT STDMETHODCALLTYPE AddItem(ITfLangBarItem* item) override;
  HRESULT STDMETHODCALLTYPE RemoveItem(ITfLangBarItem* item) override;
  HRESULT STDMETHODCALLTYPE AdviseItemSink(ITfLangBarItemSink* sink, DWORD* cookie, REFGUID item) override;
  HRESULT STDMETHODCALLTYPE UnadviseItemSink(DWORD cookie) override;
  TSF_HOST_NOTIMPL(EnumItems(IEnumTfLangBarItems**))
  TSF_HOST_NOTIMPL(GetItem(REFGUID, ITfLangBarItem**))
  TSF_HOST_NOTIMPL(GetItemFloatingRect(DWORD, REFGUID, RECT*))
  TSF_HOST_NOTIMPL(GetItemsStatus(ULONG, const GUID*, DWORD*))
  TSF_HOST_NOTIMPL(GetItemNum(ULONG*))
  TSF_HOST_NOTIMPL(GetItems(ULONG, ITfLangBarItem**, TF_LANGBARITEMINFO*, DWORD*, ULONG*))
  TSF_HOST_NOTIMPL(AdviseItemsSink(ULONG, ITfLangBarItemSink**, const GUID*, DWORD*))
  TSF_HOST_NOTIMPL(UnadviseItemsSink(ULONG, DWORD*))

 private:
  DWORD next_cookie_ = 10;
};

}  // namespace tsf_host
