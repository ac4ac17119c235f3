// Activation, deactivation and focus of a TextService.
#include "tsf_input_processor/text_service_win.h"

#include "common/text_format.h"

namespace tarnel {

HRESULT TextService::Activate(ITfThreadMgr* ptim, TfClientId tid) { return activate_inner(ptim, tid); }

HRESULT TextService::activate_inner(ITfThreadMgr* ptim, TfClientId tid) {
  if (!ptim) {
    write_stderr_line("[tarnel_tsf] Activate: ptim is null (validation?), succeed as no-op");
    return S_OK;
  }
  state_.thread_mgr->set(ComPtr<ITfThreadMgr>(ptim));
  state_.client_id->set(tid);
  return S_OK;
}

HRESULT TextService::Deactivate() {
  state_.context->set(nullptr);
  state_.thread_mgr->set(nullptr);
  state_.input->lock()->reset();
  return S_OK;
}

}  // namespace tarnel
