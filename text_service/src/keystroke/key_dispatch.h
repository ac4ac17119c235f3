// The keystroke dispatcher (OnKeyDown): mode keys, English letters and
// punctuation, the letter road of Chinese mode and the routing of the keystroke
// core's results to edit sessions and the candidate window. Portable: the TSF
// side is reached through KeyRoadHost, which the key-event sink implements.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "edit_session/edit_action.h"
#include "keystroke/key_codes.h"
#include "keystroke/typing_engine.h"
#include "state/input_state.h"

namespace tarnel::keys {

class KeyRoadHost {
 public:
  virtual ~KeyRoadHost() = default;

  // Cells of the text service; each call locks its cell alone.
  virtual bool chinese_mode() = 0;
  virtual bool flip_chinese_mode() = 0;  // returns the new mode
  virtual bool chinese_punct() = 0;
  virtual void set_chinese_punct(bool on) = 0;
  virtual bool take_pending_mode_change() = 0;                              // returns it and clears it
  virtual bool take_double_quote_open() = 0;                                // returns it and flips it
  virtual bool take_single_quote_open() = 0;                                // returns it and flips it
  virtual bool take_after_digit() = 0;                                      // returns it and clears it
  virtual void set_after_digit() = 0;
  virtual void with_input(const std::function<void(InputState&)>& fn) = 0;  // under the input lock
  // Ends the open composition where it stands and clears the typed letters;
  // a composition the document would not end is ended at the next key.
  virtual void end_composition() = 0;

  // The document: the key event's context, else the text service's one.
  virtual bool has_context() = 0;
  // A synchronous read/write edit session on that context; false on failure
  // (also when there is no context).
  virtual bool request_edit(EditAction action, const std::string& text) = 0;
  // Commits on the text service's context and clears the input state;
  // false when nothing could be written.
  virtual bool commit_text(const std::string& text) = 0;
  // Keyboard mode compartments (only when a thread manager is held).
  virtual void set_mode_compartments(bool chinese) = 0;

  // Has resume_kept_keys run on this text service's thread once the engine's
  // load has ended (also when it has already): asked when letters start to
  // wait for the engine, so that what was typed meanwhile is applied without
  // waiting for another key.
  virtual void resume_when_engine_settles() = 0;

  // Input windows.
  virtual void show_candidates() = 0;
  virtual void hide_candidate_window() = 0;
  virtual void update_status_bar(bool chinese, bool chinese_punct) = 0;

  virtual void log(std::string_view line) = 0;
};

// How long the first key of a composition waits for a load of the engine
// that is under way; past it the keys are kept and applied once it is ready.
// No later key of the composition waits.
inline constexpr int kLoadWaitMs = 2000;

// Acts on one key press; returns whether the key was eaten.
bool dispatch_key_down(VKey key, Modifiers mods, KeyRoadHost& host, TypingEngine& engine);

// Applies what was typed while the engine loaded, once its load has ended:
// the letters compose (without an engine they go in as typed), then the keys
// kept after them act in order. Nothing happens while it still loads.
void resume_kept_keys(KeyRoadHost& host, TypingEngine& engine);

}  // namespace tarnel::keys
