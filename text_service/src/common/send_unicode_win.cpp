/*
 * Turns UTF-8 text into the key-down and key-up pairs of unicode_key_events and hands all of them
 * to a single SendInput. Each event carries one UTF-16 unit as its scan code, with no virtual key.
 */
#include "common/send_unicode_win.h"

#include <windows.h>

#include <vector>

#include "common/unicode_keys.h"

namespace tarnel {

void send_unicode_text(std::string_view utf8) {
  const std::vector<UnicodeKeyEvent> events = unicode_key_events(utf8);
  if (events.empty()) return;
  std::vector<INPUT> inputs(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    INPUT& in = inputs[i];
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = 0;
    in.ki.wScan = static_cast<WORD>(events[i].unit);
    in.ki.dwFlags = KEYEVENTF_UNICODE | (events[i].key_up ? KEYEVENTF_KEYUP : 0);
    in.ki.time = 0;
    in.ki.dwExtraInfo = 0;
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace tarnel
