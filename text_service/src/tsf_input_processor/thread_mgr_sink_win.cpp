// ITfThreadMgrEventSink methods of a TextService.
#include "edit_session/edit_session_win.h"
#include "common/com_guard_win.h"
#include "tsf_input_processor/focus_win.h"

namespace tarnel {
namespace {

// COM identity: two interface pointers of one object compare equal as IUnknown.
bool same_object(ITfContext* a, ITfContext* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, ua.put_void());
  b->QueryInterface(IID_IUnknown, ub.put_void());
  return ua && ua.get() == ub.get();
}

}  // namespace

bool use_context(TextService& service, ITfContext* context) {
  TextServiceState& s = service.state();
  ComPtr<ITfContext> previous = s.context->get();
  if (same_object(previous.get(), context)) return false;
  if (previous && s.composition->get()) {
    request_edit_session(s.client_id->get(), previous.get(), composition_cells(s), EditAction::End);
    s.composition->set(nullptr);
    s.composition_range->set(nullptr);
  }
  s.context->set(ComPtr<ITfContext>(context));
  if (!previous) return false;
  s.input->lock()->reset();
  return true;
}

HRESULT TextService::OnInitDocumentMgr(ITfDocumentMgr*) noexcept { return S_OK; }
HRESULT TextService::OnUninitDocumentMgr(ITfDocumentMgr*) noexcept { return S_OK; }

HRESULT TextService::OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr*) noexcept try {
  if (!focus) {
    drop_focus(*this);
    return S_OK;
  }
  ComPtr<ITfContext> top;
  if (SUCCEEDED(focus->GetTop(top.put())) && top) use_context(*this, top.get());
  show_status_bar_for(state_);
  // A composition on the same document stays open; the typed letters go.
  state_.input->lock()->reset();
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnSetFocus");
}

HRESULT TextService::OnPushContext(ITfContext*) noexcept { return S_OK; }
HRESULT TextService::OnPopContext(ITfContext*) noexcept { return S_OK; }

}  // namespace tarnel
