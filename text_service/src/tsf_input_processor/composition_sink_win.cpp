// ITfCompositionSink::OnCompositionTerminated of a TextService. TSF reaches it
// through the sink given with each composition this service starts, when the
// application or TSF ends the composition.
#include "candidate_window/candidate_window_win.h"
#include "common/text_format.h"
#include "common/com_guard_win.h"
#include "tsf_input_processor/text_service_win.h"

namespace tarnel {

HRESULT TextService::OnCompositionTerminated(TfEditCookie, ITfComposition*) noexcept try {
  state_.composition->set(nullptr);
  state_.composition_range->set(nullptr);
  state_.input->lock()->reset();
  // No window is left for letters that no longer compose.
  hide_candidate_window();
  write_stderr_line("[tarnel_tsf] OnCompositionTerminated: cleared local composition handles");
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnCompositionTerminated");
}

}  // namespace tarnel
