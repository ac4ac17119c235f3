/*
 * Gives the text service its identity and small interfaces: construction with a fresh state, the
 * relay's lifetime, interface lookup, and ITfSource and ITfLangBarItemSink methods that only
 * answer success. ActivateEx logs and then forwards to activate_inner, ignoring its flags.
 */
#include "tsf_input_processor/text_service_win.h"

#include <string>

#include "common/text_format.h"

namespace tarnel {

TextService::TextService() : state_(new_text_service_state()) {}

TextService* make_text_service() { return new TextService(); }

void TextService::start_relay() {
  // A second start keeps the existing relay and its published window.
  if (relay_) return;
  relay_ = std::make_unique<ThreadRelay>();
  state_.relay->set(relay_->window());
}

void TextService::stop_relay() {
  // The window is withdrawn from the shared state before the relay is destroyed, so the state
  // never holds a window that is gone.
  state_.relay->set(nullptr);
  relay_.reset();
}

void* TextService::query_interface(REFIID riid) {
  // Reached through the Ex base, the only one this class inherits, since ITfTextInputProcessorEx
  // derives from ITfTextInputProcessor.
  if (is_iid(riid, IID_ITfTextInputProcessor))
    return static_cast<ITfTextInputProcessor*>(static_cast<ITfTextInputProcessorEx*>(this));
  if (is_iid(riid, __uuidof(ITfTextInputProcessorEx))) return static_cast<ITfTextInputProcessorEx*>(this);
  if (is_iid(riid, IID_ITfSource)) return static_cast<ITfSource*>(this);
  if (is_iid(riid, IID_ITfKeyEventSink)) return static_cast<ITfKeyEventSink*>(this);
  if (is_iid(riid, IID_ITfThreadMgrEventSink)) return static_cast<ITfThreadMgrEventSink*>(this);
  if (is_iid(riid, IID_ITfLangBarItemSink)) return static_cast<ITfLangBarItemSink*>(this);
  if (is_iid(riid, IID_ITfCompositionSink)) return static_cast<ITfCompositionSink*>(this);
  return nullptr;
}

HRESULT TextService::ActivateEx(ITfThreadMgr* ptim, TfClientId tid, DWORD) noexcept {
  write_stderr_line("[tarnel_tsf] ActivateEx called (tid=" + std::to_string(tid) +
                    "), delegating to activate_inner");
  return activate_inner(ptim, tid);
}

HRESULT TextService::AdviseSink(REFIID, IUnknown*, DWORD* cookie) noexcept {
  if (cookie) *cookie = 1;
  return S_OK;
}

HRESULT TextService::UnadviseSink(DWORD) noexcept { return S_OK; }

HRESULT TextService::OnUpdate(DWORD) noexcept { return S_OK; }

}  // namespace tarnel
