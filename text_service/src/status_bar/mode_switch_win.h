// Switching between Chinese and English outside a key press: the status bar's
// 中/英 and the language-bar button act on the cells of one text service.
#pragma once

#include <cstdint>

#include "common/com_ptr_win.h"
#include "common/tsf_decl.h"
#include "state/cell.h"
#include "state/input_state.h"
#include "state/text_service_state_win.h"

namespace tarnel {

// The cells of one text service that a mode switch reads and writes. It holds
// none of the language-bar objects, so the button can keep it without a cycle.
struct ModeSwitch {
  SharedCell<bool> chinese_mode;
  SharedCell<bool> chinese_punct;
  SharedCell<std::uint32_t> client_id;
  SharedCell<ComPtr<ITfContext>> context;
  SharedCell<ComPtr<ITfComposition>> composition;
  SharedCell<ComPtr<ITfRange>> composition_range;
  SharedCell<InputState> input;
};

ModeSwitch mode_switch_of(const TextServiceState& state);

// Flips the mode; with `punctuation_follows` (the status bar) the punctuation
// width follows it, else (the language-bar button) it stays. Letters composing
// are left in the document as typed and the composition ends at once, the
// typed letters are cleared and the candidate window is hidden; the status bar
// shows the new modes. Returns the new mode (true: Chinese).
bool switch_input_mode(const ModeSwitch& target, bool punctuation_follows);

}  // namespace tarnel
