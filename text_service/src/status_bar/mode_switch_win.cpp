#include "status_bar/mode_switch_win.h"

#include "candidate_window/candidate_window_win.h"
#include "edit_session/edit_session_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "status_bar/status_bar_win.h"

namespace tarnel {
namespace {

// Ends an open composition where it stands: its text, the letters as typed,
// stays in the document. Outside a key press TSF may grant the edit session
// later; the session holds the composition it ends.
void end_composition(const ModeSwitch& t) {
  ComPtr<ITfContext> context = t.context->get();
  if (t.composition->get() && context) {
    CompositionCells cells{t.context, t.composition, t.composition_range, nullptr};
    request_edit_session(t.client_id->get(), context.get(), cells, EditAction::End);
  }
  t.composition->set(nullptr);
  t.composition_range->set(nullptr);
  t.input->lock()->reset();
}

}  // namespace

ModeSwitch mode_switch_of(const TextServiceState& s) {
  return {s.chinese_mode, s.chinese_punct, s.client_id, s.context, s.composition, s.composition_range, s.input};
}

bool switch_input_mode(const ModeSwitch& t, bool punctuation_follows) {
  bool chinese = false;
  {
    auto mode = t.chinese_mode->lock();
    *mode = !*mode;
    chinese = *mode;
  }
  if (punctuation_follows) t.chinese_punct->set(chinese);
  end_composition(t);
  hide_candidate_window();
  update_status_bar(status_bar_handle(), chinese, t.chinese_punct->get(), engine_script_mode());
  return chinese;
}

}  // namespace tarnel
