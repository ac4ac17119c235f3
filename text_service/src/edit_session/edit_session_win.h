// Every change the text service makes to a document runs in a TSF edit
// session: the composition is started, updated, committed, ended or cancelled
// in a CompositionEditSession, and the candidate window learns where the
// composition lies through a CaretRectEditSession.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/com_ptr_win.h"
#include "common/tsf_decl.h"
#include "edit_session/edit_action.h"
#include "state/text_service_state_win.h"

namespace tarnel {

// The cells a composition session holds for its lifetime, and (for a session
// that may start a composition) a weak reference to the text service, to which
// TSF's termination notice is forwarded.
struct CompositionCells {
  SharedCell<ComPtr<ITfContext>> context;
  SharedCell<ComPtr<ITfComposition>> composition;
  SharedCell<ComPtr<ITfRange>> composition_range;
  ComPtr<IWeakReference> owner;
};

CompositionCells composition_cells(const TextServiceState& state, IWeakReference* owner = nullptr);

// What ending a composition touches: the session's cells, the typed letters,
// and the flag that has the next key end a composition that could not be
// ended at once.
struct ComposingCells {
  SharedCell<std::uint32_t> client_id;
  CompositionCells composition;
  SharedCell<InputState> input;
  SharedCell<bool> end_at_next_key;
};

ComposingCells composing_cells(const TextServiceState& state);

// Ends an open composition where it stands (its letters as typed stay in the
// document) and clears the typed letters. Runs on the thread that owns the
// context. The cells let go of the composition once the session is requested:
// the session ends the one it was asked for, also when TSF grants it later,
// after the focus moved on. When TSF refuses the session the cells keep the
// composition and the next key ends it.
void end_composition(const ComposingCells& cells);

// Runs one action synchronously with read/write access on `context`, or, where
// TSF refuses a synchronous session (outside key handling), as soon as TSF
// grants the lock; the failure of the request or of the session itself, else
// S_OK.
HRESULT request_edit_session(std::uint32_t client_id, ITfContext* context, const CompositionCells& cells,
                             EditAction action, std::string_view text = {});

// The key event's context when there is one, else the text service's.
ComPtr<ITfContext> current_context(ITfContext* event_context, Cell<ComPtr<ITfContext>>& context_cell);

// Commits `text` on the text service's context and clears its input state.
// Whether the text was written (nothing is written when it fails).
bool commit_text(TextServiceState& state, std::string_view text);

// Conversion (9 Chinese, 0 English) and open/close (1 / 0) keyboard compartments.
HRESULT set_mode_compartments(ITfThreadMgr* thread_mgr, std::uint32_t client_id, bool chinese);

// Left and bottom edge of the composition on screen, and its top edge (for a
// window that has no room below it), per UI thread.
struct CaretRecord {
  bool valid = false;
  int x = 0;
  int y = 0;
  int top = 0;
};

// Measures the composition range held in `range_cell` on `context` with a
// synchronous read-only session; the result is left in caret_record().
HRESULT request_caret_rect(std::uint32_t client_id, ITfContext* context,
                           const SharedCell<ComPtr<ITfRange>>& range_cell);
CaretRecord& caret_record();

}  // namespace tarnel
