// ITfThreadMgrEventSink methods of a TextService.
#include "candidate_window/candidate_window_win.h"
#include "common/com_guard_win.h"
#include "edit_session/edit_session_win.h"
#include "tsf_input_processor/focus_win.h"

namespace tarnel {
namespace {

// COM identity: two interface pointers of one object compare equal as IUnknown.
bool same_object(ITfContext* a, ITfContext* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return document_of(a) == document_of(b);
}

}  // namespace

QuotePairing::Document document_of(ITfContext* context) {
  if (!context) return 0;
  ComPtr<IUnknown> identity;
  context->QueryInterface(IID_IUnknown, identity.put_void());
  return reinterpret_cast<QuotePairing::Document>(identity.get());
}

bool use_context(TextService& service, ITfContext* context) {
  TextServiceState& s = service.state();
  ComPtr<ITfContext> previous = s.context->get();
  if (same_object(previous.get(), context)) return false;
  if (previous) end_composition(composing_cells(s));
  s.context->set(ComPtr<ITfContext>(context));
  return static_cast<bool>(previous);
}

HRESULT TextService::OnInitDocumentMgr(ITfDocumentMgr*) noexcept { return S_OK; }
HRESULT TextService::OnUninitDocumentMgr(ITfDocumentMgr*) noexcept { return S_OK; }

HRESULT TextService::OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr*) noexcept try {
  if (!focus) {
    drop_focus(*this);
    return S_OK;
  }
  // A composition belongs to its document: when another one takes the focus
  // it ends where it stands, and its window goes with it. Back on the same
  // document nothing changes, and typing goes on.
  ComPtr<ITfContext> top;
  if (FAILED(focus->GetTop(top.put()))) top = nullptr;
  if (!top) end_composition(composing_cells(state_));
  if (!top || use_context(*this, top.get())) hide_candidate_window();
  show_status_bar_for(state_);
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnSetFocus");
}

HRESULT TextService::OnPushContext(ITfContext*) noexcept { return S_OK; }
HRESULT TextService::OnPopContext(ITfContext* context) noexcept try {
  if (context) state_.quotes->lock()->forget(document_of(context));
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnPopContext");
}

}  // namespace tarnel
