// ITfThreadMgrEventSink methods of a TextService.
#include "tsf_input_processor/focus_win.h"

namespace tarnel {

HRESULT TextService::OnInitDocumentMgr(ITfDocumentMgr*) { return S_OK; }
HRESULT TextService::OnUninitDocumentMgr(ITfDocumentMgr*) { return S_OK; }

HRESULT TextService::OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr*) {
  if (!focus) {
    drop_focus(*this);
    return S_OK;
  }
  ComPtr<ITfContext> top;
  if (SUCCEEDED(focus->GetTop(top.put())) && top) state_.context->set(top);
  show_status_bar_for(state_);
  // An open composition stays open; only the typed letters are dropped.
  state_.input->lock()->reset();
  return S_OK;
}

HRESULT TextService::OnPushContext(ITfContext*) { return S_OK; }
HRESULT TextService::OnPopContext(ITfContext*) { return S_OK; }

}  // namespace tarnel
