// The keystroke core: one editing or selection key applied to the InputState.
#pragma once

#include <string>

#include "keystroke/key_codes.h"
#include "keystroke/typing_engine.h"
#include "state/input_state.h"

namespace tarnel::keys {

struct KeyAction {
  enum class Kind { Update, PageChanged, NotHandled, Commit };
  Kind kind = Kind::NotHandled;
  std::string text;  // the word to commit (Commit only)

  static KeyAction update() { return {Kind::Update, {}}; }
  static KeyAction page_changed() { return {Kind::PageChanged, {}}; }
  static KeyAction not_handled() { return {Kind::NotHandled, {}}; }
  static KeyAction commit(std::string word) { return {Kind::Commit, std::move(word)}; }
  bool operator==(const KeyAction&) const = default;
};

// Backspace, Enter, Escape, Space, PageUp/PageDown, '-' / '=' and the digits.
// The caller holds the input lock for the whole call, engine calls included;
// the choice of a candidate is learned here, before the caller commits it.
// After a Commit the input holds the letters still composing (none when the
// chosen word covered them all).
KeyAction key_step(VKey key, InputState& input, TypingEngine& engine);

// Ends the composition as a key that commits the rest of the letters does:
// the candidate shown first is chosen and learned as Space would; full
// syllables it leaves convert the same way but unlearned (their words were
// never shown), and a syllable still being typed goes in as typed. Gives the
// text, in the engine's own script (empty when nothing was composing); the
// input is empty afterwards.
std::string settle_composition(InputState& input, TypingEngine& engine);

}  // namespace tarnel::keys
