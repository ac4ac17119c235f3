// Focus handling shared by the key-event sink and the thread-manager sink.
#pragma once

#include "tsf_input_processor/text_service_win.h"

namespace tarnel {

// The focus left this text service: hide the input windows, cancel an open
// composition and clear the typed letters.
void drop_focus(TextService& service);

// A document got the focus: bind and show the status bar (which starts the
// engine loader on the first call of the process).
void show_status_bar_for(TextServiceState& state);

}  // namespace tarnel
