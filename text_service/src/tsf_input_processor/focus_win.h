// Focus handling shared by the key-event sink and the thread-manager sink.
#pragma once

#include "tsf_input_processor/text_service_win.h"

namespace tarnel {

// The focus left this text service: hide the input windows, cancel an open
// composition and clear the typed letters.
void drop_focus(TextService& service);

// Makes `context` the one the edit sessions write to. When it replaces another
// context, a composition open there is ended where it stands (its text stays)
// and the typed letters, which belong to it, are dropped: a composition can
// only be edited in its own document. Whether it replaced another context.
bool use_context(TextService& service, ITfContext* context);

// A document got the focus: bind and show the status bar (which starts the
// engine loader on the first call of the process).
void show_status_bar_for(TextServiceState& state);

}  // namespace tarnel
