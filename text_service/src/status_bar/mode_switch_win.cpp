/*
 * Builds a ModeSwitch from a service's shared cells and flips its Chinese mode. The composition is
 * ended on the service's own thread through its relay window; when the relay does not take the
 * work, a flag makes the composition end at the service's next key.
 */
#include "status_bar/mode_switch_win.h"

#include "candidate_window/candidate_window_win.h"
#include "edit_session/edit_session_win.h"
#include "panels/thread_relay_win.h"

namespace tarnel {
namespace {

// Runs on the thread that owns the service's context.
void end_composition_here(const ModeSwitch& t) {
  end_composition(t.composing);
  hide_candidate_window();
}

}  // namespace

ModeSwitch mode_switch_of(const TextServiceState& s) {
  return {s.chinese_mode, s.chinese_punct, composing_cells(s), s.relay};
}

bool same_service(const ModeSwitch& a, const ModeSwitch& b) { return a.chinese_mode == b.chinese_mode; }

InputModes switch_input_mode(const ModeSwitch& t, bool punctuation_follows) {
  bool chinese = false;
  {
    // The flip and the read share one lock, so two toggles at the same moment give two flips.
    auto mode = t.chinese_mode->lock();
    *mode = !*mode;
    chinese = *mode;
  }
  if (punctuation_follows) t.chinese_punct->set(chinese);
  if (!run_on_relay_thread(t.relay->get(), [t] { end_composition_here(t); })) t.composing.end_at_next_key->set(true);
  return {chinese, t.chinese_punct->get()};
}

}  // namespace tarnel
