// ITfThreadMgrEventSink methods of a TextService.
#include "tsf_input_processor/text_service_win.h"

namespace tarnel {

HRESULT TextService::OnInitDocumentMgr(ITfDocumentMgr*) { return S_OK; }
HRESULT TextService::OnUninitDocumentMgr(ITfDocumentMgr*) { return S_OK; }
HRESULT TextService::OnSetFocus(ITfDocumentMgr*, ITfDocumentMgr*) { return S_OK; }
HRESULT TextService::OnPushContext(ITfContext*) { return S_OK; }
HRESULT TextService::OnPopContext(ITfContext*) { return S_OK; }

}  // namespace tarnel
