// Focus handling shared by the key-event sink and the thread-manager sink.
#pragma once

#include "tsf_input_processor/text_service_win.h"

namespace tarnel {

// The focus left this text service: hide the input windows and end an open
// composition with its letters in place.
void drop_focus(TextService& service);

// Makes `context` the one the edit sessions write to. When it replaces another
// context, a composition open there is ended where it stands and the typed
// letters, which belong to it, are cleared: a composition can only be edited
// in its own document. Whether it replaced another context.
bool use_context(TextService& service, ITfContext* context);

// The identity of a context (its IUnknown), 0 for none: what is kept per
// document is keyed by it.
QuotePairing::Document document_of(ITfContext* context);

// A document got the focus: bind and show the status bar (which starts the
// engine loader on the first call of the process).
void show_status_bar_for(TextServiceState& state);

}  // namespace tarnel
