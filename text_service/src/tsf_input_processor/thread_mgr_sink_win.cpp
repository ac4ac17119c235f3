// ITfThreadMgrEventSink methods of a TextService.
#include "edit_session/edit_session_win.h"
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
  if (SUCCEEDED(focus->GetTop(top.put())) && top) {
    // A composition can only be edited on its own document: when another
    // document takes the focus, end it where it is (its text stays) so that
    // typing in the new document starts a composition there.
    ComPtr<ITfContext> previous = state_.context->get();
    if (previous && previous.get() != top.get() && state_.composition->get()) {
      request_edit_session(state_.client_id->get(), previous.get(), composition_cells(state_),
                           EditAction::End);
      state_.composition->set(nullptr);
      state_.composition_range->set(nullptr);
    }
    state_.context->set(top);
  }
  show_status_bar_for(state_);
  // A composition on the same document stays open; the typed letters go.
  state_.input->lock()->reset();
  return S_OK;
}

HRESULT TextService::OnPushContext(ITfContext*) { return S_OK; }
HRESULT TextService::OnPopContext(ITfContext*) { return S_OK; }

}  // namespace tarnel
