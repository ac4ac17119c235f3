// Switching between Chinese and English outside a key press: the status bar's
// 中/英 and the language-bar button act on the cells of one text service.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/com_ptr_win.h"
#include "common/tsf_decl.h"
#include "edit_session/edit_session_win.h"
#include "state/cell.h"
#include "state/input_state.h"
#include "state/text_service_state_win.h"

namespace tarnel {

// The cells of one text service that a mode switch reads and writes. It holds
// none of the language-bar objects, so the button can keep it without a cycle.
struct ModeSwitch {
  SharedCell<bool> chinese_mode;
  SharedCell<bool> chinese_punct;
  ComposingCells composing;
  SharedCell<HWND> relay;  // runs work on the service's own thread
};

ModeSwitch mode_switch_of(const TextServiceState& state);

// Whether both describe the same text service.
bool same_service(const ModeSwitch& a, const ModeSwitch& b);

struct InputModes {
  bool chinese = true;
  bool chinese_punct = true;
};

// Flips the mode; with `punctuation_follows` (the status bar) the punctuation
// width follows it, else (the language-bar button) it stays. Letters
// composing are left in the document as typed: on the service's own thread
// the composition ends, the typed letters are cleared and the candidate
// window is hidden, at once when called there, else as soon as that thread
// takes the work. A service that cannot take it ends the composition at its
// next key. Returns the modes now in force, for the caller to show.
InputModes switch_input_mode(const ModeSwitch& target, bool punctuation_follows);

}  // namespace tarnel
