#include "status_bar/mode_switch_win.h"

#include "candidate_window/candidate_window_win.h"
#include "common/com_error_win.h"
#include "common/text_format.h"
#include "common/thread_relay_win.h"
#include "edit_session/edit_session_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "status_bar/status_bar_win.h"

namespace tarnel {
namespace {

// Ends an open composition where it stands: its text, the letters as typed,
// stays in the document. Runs on the thread that owns the context. The edit
// session forgets the composition when it runs (TSF may grant it later); when
// it cannot be requested, the next key ends the composition instead.
void end_composition_here(const ModeSwitch& t) {
  ComPtr<ITfContext> context = t.context->get();
  if (t.composition->get() && context) {
    CompositionCells cells{t.context, t.composition, t.composition_range, nullptr};
    const HRESULT hr = request_edit_session(t.client_id->get(), context.get(), cells, EditAction::End);
    if (FAILED(hr)) {
      log_com_failure("mode switch: the composition is ended at the next key: ", hr);
      t.pending_mode_change->set(true);
    }
  }
  t.input->lock()->reset();
  hide_candidate_window();
}

}  // namespace

ModeSwitch mode_switch_of(const TextServiceState& s) {
  return {s.chinese_mode, s.chinese_punct, s.pending_mode_change, s.client_id, s.context,
          s.composition,  s.composition_range, s.input,           s.relay};
}

bool same_service(const ModeSwitch& a, const ModeSwitch& b) { return a.chinese_mode == b.chinese_mode; }

bool switch_input_mode(const ModeSwitch& t, bool punctuation_follows) {
  bool chinese = false;
  {
    auto mode = t.chinese_mode->lock();
    *mode = !*mode;
    chinese = *mode;
  }
  if (punctuation_follows) t.chinese_punct->set(chinese);
  update_status_bar(status_bar_handle(), chinese, t.chinese_punct->get(), engine_script_mode());
  if (!run_on_relay_thread(t.relay->get(), [t] { end_composition_here(t); })) t.pending_mode_change->set(true);
  return chinese;
}

}  // namespace tarnel
