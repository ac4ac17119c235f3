// Putting the language-bar button on the thread manager's language bar and
// taking it off again. Each step that fails is written to standard error and
// skipped: activation goes on without a button.
#pragma once

#include "common/tsf_decl.h"
#include "state/text_service_state_win.h"

namespace tarnel {

// Adds a new LangBarButton bound to the state's mode cells and advises `sink`
// for its updates; keeps the item manager, the button and the cookie in `s`.
void add_langbar_button(TextServiceState& s, ITfThreadMgr* thread_mgr, ITfLangBarItemSink* sink);

// Unadvises and removes what add_langbar_button kept, and forgets it.
void remove_langbar_button(TextServiceState& s);

}  // namespace tarnel
