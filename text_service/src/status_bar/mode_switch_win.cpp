#include "status_bar/mode_switch_win.h"

#include "candidate_window/candidate_window_win.h"
#include "common/com_error_win.h"
#include "common/text_format.h"
#include "panels/thread_relay_win.h"
#include "edit_session/edit_session_win.h"

namespace tarnel {
namespace {

// Ends an open composition where it stands: its text, the letters as typed,
// stays in the document. Runs on the thread that owns the context. Outside a
// key press TSF grants the edit session later, and the session forgets the
// composition when it runs; should a key come first, or the request fail, the
// pending mode change ends it at that key.
void end_composition_here(const ModeSwitch& t) {
  ComPtr<ITfContext> context = t.context->get();
  if (t.composition->get() && context) {
    t.pending_mode_change->set(true);
    CompositionCells cells{t.context, t.composition, t.composition_range, nullptr};
    const HRESULT hr = request_edit_session(t.client_id->get(), context.get(), cells, EditAction::End);
    if (FAILED(hr)) log_com_failure("mode switch: the composition is ended at the next key: ", hr);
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

InputModes switch_input_mode(const ModeSwitch& t, bool punctuation_follows) {
  bool chinese = false;
  {
    auto mode = t.chinese_mode->lock();
    *mode = !*mode;
    chinese = *mode;
  }
  if (punctuation_follows) t.chinese_punct->set(chinese);
  if (!run_on_relay_thread(t.relay->get(), [t] { end_composition_here(t); })) t.pending_mode_change->set(true);
  return {chinese, t.chinese_punct->get()};
}

}  // namespace tarnel
