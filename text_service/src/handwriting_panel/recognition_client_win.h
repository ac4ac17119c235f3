// Recognition of handwritten strokes: by the system's ink recognition when it
// reads Chinese, otherwise by the recogniser program tarnel_hw shipped beside
// this library, kept running as one child process. TARNEL_HW_ENGINE=ochw
// always takes the shipped recogniser. Every call here blocks until the answer
// is in: the panel runs it on a thread of its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handwriting_panel/panel_layout.h"

namespace tarnel {

// What one recognition gives.
struct Recognition {
  std::vector<std::string> candidates;  // best first, at most 8
  bool no_recogniser = false;           // nothing on this system can read the strokes
};

// The recogniser's session: it changes each time the child is ended (the
// panel closed). Strokes queued in one session are not recognised by the
// shipped recogniser in a later one, so that no child is started again for
// a panel that has gone.
std::uint64_t recogniser_session();
inline constexpr std::optional<std::uint64_t> kAnySession = std::nullopt;

Recognition recognize_strokes(const std::vector<hw_panel::Stroke>& strokes,
                              std::optional<std::uint64_t> session = kAnySession);

// The shipped recogniser's candidates; nothing when it is not available (no
// program beside the library, it cannot be started, or it cannot load its model).
std::optional<std::vector<std::string>> recognize_with_ochw(const std::vector<hw_panel::Stroke>& strokes,
                                                            std::optional<std::uint64_t> session = kAnySession);

// How long a reply may take. A child that has answered before gets the short
// wait; a new one also loads the runtime and the model first. On a time-out
// the child is ended, so that it can never answer a later request.
struct ChildTimeouts {
  ULONGLONG first_reply_ms = 20000;
  ULONGLONG reply_ms = 3000;
};

struct ChildReply {
  std::vector<std::string> candidates;
  bool unavailable = false;  // not started, or it answered that it cannot recognise at all
};

// One request line to the long-lived child running `program` (started when
// none runs), and the candidates of its reply line. A time-out, a broken pipe,
// or a reply line that is empty or not UTF-8 ends the child. An elevated host
// starts it without the variables that choose its files (TARNEL_HW_DIR,
// TARNEL_HW_DUMP), which a user can set without elevation.
// A request of another `session` than the current one gets an empty reply
// and starts nothing.
ChildReply exchange_with_child(const std::wstring& program, const std::string& request_line,
                               const ChildTimeouts& timeouts, std::optional<std::uint64_t> session = kAnySession);

// Process id of the running child, 0 when there is none.
DWORD recogniser_child_id();

// Ends the running child: its input is closed, it gets a moment to leave by
// itself, then it is terminated. A request waiting for it gives up at once.
void end_recogniser_child();

// The system's candidates; nothing when the system has no ink recognition
// that reads Chinese.
std::optional<std::vector<std::string>> recognize_with_ink(const std::vector<hw_panel::Stroke>& strokes);

}  // namespace tarnel
