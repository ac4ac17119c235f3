// ITfCompositionSink::OnCompositionTerminated of a TextService.
#include "tsf_input_processor/text_service_win.h"

namespace tarnel {

HRESULT TextService::OnCompositionTerminated(TfEditCookie, ITfComposition*) { return S_OK; }

}  // namespace tarnel
