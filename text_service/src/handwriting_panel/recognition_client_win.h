// Recognition of the handwriting panel's strokes: by the recogniser program
// tarnel_hw (TARNEL_HW_ENGINE=ochw), kept running as one child process, or by
// the system's ink recognition objects.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "handwriting_panel/panel_layout.h"

namespace tarnel {

// Recognises the panel's strokes, stores up to 8 candidates and repaints the
// panel. Does nothing while a recognition is running.
void recognize_strokes(HWND panel);

std::vector<std::string> recognize_with_ochw(const std::vector<hw_panel::Stroke>& strokes);

// How long a reply may take. A child that has answered before gets the short
// wait; a new one also loads the runtime and the model first. On a time-out
// the child is ended, so that it can never answer a later request.
struct ChildTimeouts {
  ULONGLONG first_reply_ms = 20000;
  ULONGLONG reply_ms = 3000;
};

// One request line to the long-lived child running `program` (started when
// none runs), and the candidates of its reply line. A time-out, a broken pipe,
// or a reply line that is empty or not UTF-8 ends the child.
std::vector<std::string> exchange_with_child(const std::wstring& program, const std::string& request_line,
                                             const ChildTimeouts& timeouts);

// Process id of the running child, 0 when there is none.
DWORD recogniser_child_id();
std::vector<std::string> recognize_with_ink(const std::vector<hw_panel::Stroke>& strokes);

}  // namespace tarnel
