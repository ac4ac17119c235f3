// The cells that one TextService shares with its edit sessions, its
// language-bar button and the status bar. Each cell has its own mutex.
#pragma once

#include <cstdint>

#include "common/com_ptr_win.h"
#include "common/tsf_decl.h"
#include "state/cell.h"
#include "state/input_state.h"
#include "state/quote_pairing.h"

namespace tarnel {

struct TextServiceState {
  SharedCell<ComPtr<ITfThreadMgr>> thread_mgr;
  SharedCell<std::uint32_t> client_id;
  SharedCell<ComPtr<ITfContext>> context;
  SharedCell<std::uint32_t> key_sink_advised;
  SharedCell<std::uint32_t> thread_mgr_sink_cookie;
  SharedCell<InputState> input;
  SharedCell<bool> chinese_mode;
  SharedCell<ComPtr<ITfComposition>> composition;
  SharedCell<ComPtr<ITfRange>> composition_range;
  SharedCell<ComPtr<ITfLangBarItem>> langbar_button;
  SharedCell<ComPtr<ITfLangBarItemMgr>> langbar_mgr;
  SharedCell<std::uint32_t> langbar_sink_cookie;
  SharedCell<bool> pending_mode_change;
  SharedCell<bool> chinese_punct;
  // Full-width quotes left open, per document.
  SharedCell<QuotePairing> quotes;
  // The last key committed a digit (a following '.', ',' or ':' stays ASCII).
  SharedCell<bool> after_digit;
  // The thread manager reported a secure desktop at activation.
  SharedCell<bool> secure_mode;
  // The message-only window on the service's UI thread that runs work handed
  // over from other threads; null while the service is not active.
  SharedCell<HWND> relay;
};

// Every cell at its initial value: Chinese mode with Chinese punctuation, no
// pending mode change, empty input, no quote left open.
TextServiceState new_text_service_state();

}  // namespace tarnel
