// ITfKeyEventSink methods of a TextService.
#include "tsf_input_processor/text_service_win.h"

#include "common/text_format.h"

namespace tarnel {

HRESULT TextService::OnSetFocus(BOOL) { return S_OK; }

HRESULT TextService::OnTestKeyDown(ITfContext*, WPARAM, LPARAM, BOOL* eaten) {
  if (eaten) *eaten = FALSE;
  return S_OK;
}

HRESULT TextService::OnTestKeyUp(ITfContext*, WPARAM, LPARAM, BOOL* eaten) {
  if (eaten) *eaten = FALSE;
  return S_OK;
}

HRESULT TextService::OnKeyDown(ITfContext*, WPARAM, LPARAM, BOOL* eaten) {
  if (eaten) *eaten = FALSE;
  return S_OK;
}

HRESULT TextService::OnKeyUp(ITfContext*, WPARAM wparam, LPARAM, BOOL* eaten) {
  const bool shift = (wparam & 0xFFFF) == VK_SHIFT;
  if (shift) write_stderr_line("[tarnel_tsf] Shift UP");
  if (eaten) *eaten = shift ? TRUE : FALSE;
  return S_OK;
}

HRESULT TextService::OnPreservedKey(ITfContext*, REFGUID, BOOL* eaten) {
  if (eaten) *eaten = FALSE;
  return S_OK;
}

}  // namespace tarnel
