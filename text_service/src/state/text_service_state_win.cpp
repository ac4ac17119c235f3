#include "state/text_service_state_win.h"

namespace tarnel {

// Builds a TextServiceState whose fields each get a fresh shared cell, so any holder can keep a
// counted reference to one of them.
TextServiceState new_text_service_state() {
  TextServiceState s;
  s.thread_mgr = make_cell<ComPtr<ITfThreadMgr>>();
  s.client_id = make_cell<std::uint32_t>(0);
  s.context = make_cell<ComPtr<ITfContext>>();
  s.key_sink_advised = make_cell<std::uint32_t>(0);
  s.thread_mgr_sink_cookie = make_cell<std::uint32_t>(0);
  s.input = make_cell<InputState>();
  // Chinese input and Chinese punctuation start on; handles, cookies and every other flag start
  // empty, zero or off.
  s.chinese_mode = make_cell<bool>(true);
  s.composition = make_cell<ComPtr<ITfComposition>>();
  s.composition_range = make_cell<ComPtr<ITfRange>>();
  s.langbar_button = make_cell<ComPtr<ITfLangBarItem>>();
  s.langbar_mgr = make_cell<ComPtr<ITfLangBarItemMgr>>();
  s.langbar_sink_cookie = make_cell<std::uint32_t>(0);
  s.pending_mode_change = make_cell<bool>(false);
  s.chinese_punct = make_cell<bool>(true);
  s.quotes = make_cell<QuotePairing>();
  s.after_digit = make_cell<bool>(false);
  s.secure_mode = make_cell<bool>(false);
  s.relay = make_cell<HWND>(nullptr);
  return s;
}

}  // namespace tarnel
