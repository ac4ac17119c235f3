/*
 * Implements the thread side of the host that the text service talks to. Compartment keeps a
 * VARIANT along with its last writer and a write count. ThreadMgr hands out its interfaces
 * according to its offer_* flags and keeps at most one key event sink and one language-bar item
 * sink, but any number of thread-manager event sinks and language-bar items. It creates
 * compartments the first time they are asked for. Thread-sink and item-sink cookies come from one
 * counter, so no two cookies are ever the same.
 */
#include "host_thread_mgr.h"

#include <algorithm>
#include <new>

namespace tsf_host {
namespace {

constexpr HRESULT kAdviseLimit = static_cast<HRESULT>(0x80040201);   // CONNECT_E_ADVISELIMIT
constexpr HRESULT kNoConnection = static_cast<HRESULT>(0x80040200);  // CONNECT_E_NOCONNECTION

}  // namespace

void* Compartment::find_interface(REFIID riid) {
  return riid == IID_ITfCompartment ? static_cast<ITfCompartment*>(this) : nullptr;
}

HRESULT Compartment::SetValue(TfClientId tid, const VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // The writer and the count are recorded before the copy, so a VariantCopy that fails still
  // counts as a write.
  writer = tid;
  ++writes;
  return VariantCopy(&value, const_cast<VARIANT*>(v));
}

HRESULT Compartment::GetValue(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // VariantCopy clears its destination first, so the caller's VARIANT, which may hold garbage, is
  // initialised before the copy.
  VariantInit(v);
  return VariantCopy(v, &value);
}

void* ThreadMgr::find_interface(REFIID riid) {
  if (riid == IID_ITfThreadMgr) return static_cast<ITfThreadMgr*>(this);
  // Turning off an offer_* flag makes the host lack that interface: find_interface returns nullptr
  // for it.
  if (riid == IID_ITfThreadMgrEx && offer_ex) return static_cast<ITfThreadMgrEx*>(this);
  if (riid == IID_ITfKeystrokeMgr) return static_cast<ITfKeystrokeMgr*>(this);
  if (riid == IID_ITfCompartmentMgr) return static_cast<ITfCompartmentMgr*>(this);
  if (riid == IID_ITfSource && offer_source) return static_cast<ITfSource*>(this);
  if (riid == IID_ITfLangBarItemMgr && offer_langbar) return static_cast<ITfLangBarItemMgr*>(this);
  return nullptr;
}

int ThreadMgr::compartment_value(const GUID& id) const {
  auto it = compartments.find(id);
  // A compartment that is missing or holds anything other than VT_I4, a VT_BOOL for example, reads
  // as -1.
  if (it == compartments.end() || it->second->value.vt != VT_I4) return -1;
  return it->second->value.lVal;
}

HRESULT ThreadMgr::GetActiveFlags(DWORD* flags) {
  if (!flags) return E_INVALIDARG;
  *flags = active_flags;
  return S_OK;
}

HRESULT ThreadMgr::GetFocus(ITfDocumentMgr** out) {
  // The throw comes before the argument check, so it happens even when out is null.
  if (throw_in_get_focus) throw std::bad_alloc();
  if (!out) return E_INVALIDARG;
  *out = focus ? static_cast<ITfDocumentMgr*>(copy_out(focus)) : nullptr;
  return S_OK;
}

HRESULT ThreadMgr::AdviseKeyEventSink(TfClientId tid, ITfKeyEventSink* sink, WINBOOL) {
  if (refuse_key_sink || !sink) return E_INVALIDARG;
  // Only one key sink is held at a time: a second advise gets the advise-limit error until the
  // first is unadvised.
  if (key_sink) return kAdviseLimit;
  key_sink = ComPtr<ITfKeyEventSink>(sink);
  key_sink_client = tid;
  return S_OK;
}

HRESULT ThreadMgr::UnadviseKeyEventSink(TfClientId tid) {
  // Unadvising with a client id other than the one that advised fails and leaves the sink in
  // place.
  if (!key_sink || tid != key_sink_client) return kNoConnection;
  key_sink = nullptr;
  key_sink_client = 0;
  return S_OK;
}

HRESULT ThreadMgr::GetCompartment(REFGUID id, ITfCompartment** out) {
  if (!out) return E_INVALIDARG;
  // operator[] inserts an empty slot, which is filled with a new compartment on first request;
  // later requests for the same id return that same object.
  auto& slot = compartments[id];
  if (!slot) slot = ComPtr<Compartment>::attach(new Compartment());
  *out = copy_out(slot);
  return S_OK;
}

HRESULT ThreadMgr::AdviseSink(REFIID riid, IUnknown* punk, DWORD* cookie) {
  if (!punk || !cookie || riid != IID_ITfThreadMgrEventSink) return E_INVALIDARG;
  ComPtr<ITfThreadMgrEventSink> sink;
  // Only IID_ITfThreadMgrEventSink is accepted, and punk must really answer that interface.
  if (FAILED(punk->QueryInterface(IID_ITfThreadMgrEventSink, sink.put_void()))) return E_INVALIDARG;
  *cookie = next_cookie_++;
  thread_sinks.push_back(ThreadSink{*cookie, sink});
  return S_OK;
}

HRESULT ThreadMgr::UnadviseSink(DWORD cookie) {
  auto held = std::find_if(thread_sinks.begin(), thread_sinks.end(),
                           [&](const ThreadSink& s) { return s.cookie == cookie; });
  if (held == thread_sinks.end()) return kNoConnection;
  // erase keeps the other sinks in the order they were advised.
  thread_sinks.erase(held);
  return S_OK;
}

HRESULT ThreadMgr::AddItem(ITfLangBarItem* item) {
  if (!item) return E_INVALIDARG;
  langbar_items.emplace_back(item);
  return S_OK;
}

HRESULT ThreadMgr::RemoveItem(ITfLangBarItem* item) {
  const auto before = langbar_items.size();
  // Every entry holding this pointer is removed; E_INVALIDARG means none was found.
  std::erase_if(langbar_items, [item](const ComPtr<ITfLangBarItem>& r) { return r.get() == item; });
  return langbar_items.size() < before ? S_OK : E_INVALIDARG;
}

HRESULT ThreadMgr::AdviseItemSink(ITfLangBarItemSink* sink, DWORD* cookie, REFGUID) {
  if (refuse_item_sink || !sink || !cookie) return E_FAIL;
  // A new item sink replaces any earlier one, and the earlier cookie no longer unadvises anything.
  item_sink = ComPtr<ITfLangBarItemSink>(sink);
  item_sink_cookie = *cookie = next_cookie_++;
  return S_OK;
}

HRESULT ThreadMgr::UnadviseItemSink(DWORD cookie) {
  if (!item_sink || cookie != item_sink_cookie) return E_INVALIDARG;
  item_sink = nullptr;
  item_sink_cookie = 0;
  return S_OK;
}

}  // namespace tsf_host
