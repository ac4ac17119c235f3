/*
 * Runs composition edits and caret queries through TSF edit sessions. Each public call builds a
 * one-shot ITfEditSession and passes it to run_session. run_session asks for a synchronous session
 * and falls back to an asynchronous one when TSF refuses. DoEditSession then reads and writes the
 * shared cells (context, composition, its range) that the text service state holds.
 * CompositionSink gives each started composition a weak way back to the service. The caret session
 * writes its result to a thread-local record that callers read after the request returns.
 */
#include "edit_session/edit_session_win.h"

#include <string>
#include <utility>

#include "common/com_error_win.h"
#include "common/com_guard_win.h"
#include "common/com_object_win.h"
#include "common/text_format.h"
#include "common/utf8.h"
#include "common/wide_win.h"

namespace tarnel {
namespace {

// Swaps the value out under the cell's lock and leaves an empty pointer behind, so the returned
// reference is released outside the lock.
template <class T>
ComPtr<T> take(Cell<ComPtr<T>>& cell) {
  auto guard = cell.lock();
  return std::exchange(*guard, ComPtr<T>());
}

// Collapses a copy of `range` to its end and makes it the only selection, so
// the caret stands after the text. Failures are ignored.
void select_end(TfEditCookie ec, ITfContext* context, ITfRange* range) {
  ComPtr<ITfRange> caret;
  // Works on a clone so collapsing it does not shrink the composition's own range.
  if (FAILED(range->Clone(caret.put())) || !caret) return;
  caret->Collapse(ec, TF_ANCHOR_END);
  TF_SELECTION sel{};
  sel.range = caret.get();
  // With one zero-length selection whose active end is the collapsed point, the caret stands after
  // the text.
  sel.style.ase = TF_AE_END;
  sel.style.fInterimChar = FALSE;
  context->SetSelection(ec, 1, &sel);
}

// Given to TSF with every composition this service starts. TSF calls it when
// the application (or TSF) ends the composition; it hands the notice on to
// the text service, which then forgets the composition and its typed letters.
class CompositionSink final : public ComObject<CompositionSink, ITfCompositionSink> {
 public:
  // Holds the service only weakly, so the sink does not keep it alive; once the service is gone
  // Resolve fails and the notice is dropped.
  explicit CompositionSink(ComPtr<IWeakReference> owner) : owner_(std::move(owner)) {}

  void* query_interface(REFIID riid) {
    return is_iid(riid, IID_ITfCompositionSink) ? static_cast<ITfCompositionSink*>(this) : nullptr;
  }

  HRESULT STDMETHODCALLTYPE OnCompositionTerminated(TfEditCookie ec, ITfComposition* composition) noexcept override try {
    if (!owner_) return S_OK;
    ComPtr<IInspectable> resolved;
    // A dead owner, or one that gives back nothing, is no error for TSF, so S_OK is returned.
    if (FAILED(owner_->Resolve(IID_ITfCompositionSink, resolved.put())) || !resolved) return S_OK;
    // Resolve answered with the requested interface.
    reinterpret_cast<ITfCompositionSink*>(resolved.get())->OnCompositionTerminated(ec, composition);
    return S_OK;
  } catch (...) {
    return hresult_of_current_exception("OnCompositionTerminated");
  }

 private:
  ~CompositionSink() override = default;
  ComPtr<IWeakReference> owner_;
};

class CompositionEditSession final : public ComObject<CompositionEditSession, ITfEditSession> {
 public:
  // Snapshots the composition and its range at request time. end and cancel act on these, not on
  // whatever the cells hold when the session runs.
  CompositionEditSession(EditAction action, std::string text, CompositionCells cells)
      : action_(action),
        text_(std::move(text)),
        cells_(std::move(cells)),
        requested_composition_(cells_.composition->get()),
        requested_range_(cells_.composition_range->get()) {}

  void* query_interface(REFIID riid) {
    return is_iid(riid, IID_ITfEditSession) ? static_cast<ITfEditSession*>(this) : nullptr;
  }

  HRESULT STDMETHODCALLTYPE DoEditSession(TfEditCookie ec) noexcept override try {
    switch (action_) {
      case EditAction::Update:
        return update(ec);
      case EditAction::Commit:
        return commit(ec);
      case EditAction::End:
        return end(ec);
      case EditAction::Cancel:
        return cancel(ec);
    }
    // Reached only for a value outside the four actions.
    return E_UNEXPECTED;
  } catch (...) {
    return hresult_of_current_exception("DoEditSession");
  }

 private:
  ~CompositionEditSession() override = default;

  // Anchors the new composition at the end of the default selection, or at the document start when
  // no selection is fetched. On success it stores the composition and its start range in the
  // cells, so later updates reuse them.
  HRESULT start_composition(TfEditCookie ec, ITfContext* context, ComPtr<ITfComposition>& out) {
    ComPtr<ITfRange> start;
    TF_SELECTION sel{};
    ULONG fetched = 0;
    HRESULT hr = context->GetSelection(ec, TF_DEFAULT_SELECTION, 1, &sel, &fetched);
    // attach adopts the reference GetSelection handed out, so it is released even when fewer than
    // one selection was fetched.
    ComPtr<ITfRange> selected = ComPtr<ITfRange>::attach(sel.range);
    if (SUCCEEDED(hr) && fetched == 1 && selected) {
      start = selected;
      start->Collapse(ec, TF_ANCHOR_END);
    } else {
      hr = context->GetStart(ec, start.put());
      if (FAILED(hr)) return hr;
    }
    auto composer = ComPtr<ITfContext>(context).as<ITfContextComposition>(IID_ITfContextComposition, &hr);
    // A query that reports success but yields nothing is returned as E_NOINTERFACE.
    if (!composer) return FAILED(hr) ? hr : E_NOINTERFACE;
    // A new sink for each composition; attach adopts the reference from new.
    ComPtr<ITfCompositionSink> sink = ComPtr<ITfCompositionSink>::attach(new CompositionSink(cells_.owner));
    hr = composer->StartComposition(ec, start.get(), sink.get(), out.put());
    if (FAILED(hr)) return hr;
    // Success with no composition object is returned as E_FAIL, so the cells never store a null as
    // a started composition.
    if (!out) return E_FAIL;
    cells_.composition->set(out);
    cells_.composition_range->set(start);
    return S_OK;
  }

  HRESULT update(TfEditCookie ec) {
    ComPtr<ITfContext> context = cells_.context->get();
    ComPtr<ITfComposition> composition = cells_.composition->get();
    // With neither a composition nor a context there is nothing to edit, and S_OK is returned.
    if (!composition) {
      if (!context) return S_OK;
      const HRESULT hr = start_composition(ec, context.get(), composition);
      if (FAILED(hr)) return hr;
    }
    ComPtr<ITfRange> range;
    // A composition whose range cannot be read is left as it is, and the update counts as done.
    if (FAILED(composition->GetRange(range.put())) || !range) return S_OK;
    const std::wstring wide = to_wide(text_);
    // Replaces the whole range, so text_ becomes the composition's full text rather than an
    // addition to it.
    const HRESULT hr = range->SetText(ec, 0, wide.c_str(), static_cast<LONG>(wide.size()));
    if (FAILED(hr)) return hr;
    if (context) select_end(ec, context.get(), range.get());
    return S_OK;
  }

  HRESULT commit(TfEditCookie ec) {
    ComPtr<ITfContext> context = cells_.context->get();
    if (!context) return S_OK;
    const std::wstring wide = to_wide(text_);
    // Both cells are emptied before any edit, so the composition is forgotten even when its range
    // cannot be read and it is only ended.
    ComPtr<ITfComposition> composition = take(*cells_.composition);
    take(*cells_.composition_range);
    if (composition) {
      ComPtr<ITfRange> range;
      if (FAILED(composition->GetRange(range.put())) || !range) {
        composition->EndComposition(ec);
        return S_OK;
      }
      // SetText's result is not checked; the composition is ended either way, so a commit never
      // leaves it open.
      range->SetText(ec, 0, wide.c_str(), static_cast<LONG>(wide.size()));
      select_end(ec, context.get(), range.get());
      composition->EndComposition(ec);
      return S_OK;
    }
    // With no open composition, the text goes in at the selection through ITfInsertAtSelection.
    HRESULT hr = S_OK;
    auto inserter = context.as<ITfInsertAtSelection>(IID_ITfInsertAtSelection, &hr);
    if (!inserter) return FAILED(hr) ? hr : E_NOINTERFACE;
    ComPtr<ITfRange> inserted;
    hr = inserter->InsertTextAtSelection(ec, 0, wide.c_str(), static_cast<LONG>(wide.size()), inserted.put());
    if (FAILED(hr)) return hr;
    if (inserted) select_end(ec, context.get(), inserted.get());
    return S_OK;
  }

  // Ending and cancelling act on the composition open when the session was
  // requested: a session that TSF runs later (after a focus change) finds the
  // cells already moved on to another context. The cells forget it only when
  // they still hold it.
  void forget_requested() {
    ComPtr<ITfComposition> released;  // let go of after the lock
    {
      auto held = cells_.composition->lock();
      // Raw pointers are compared so a session queued before a focus change does not clear a newer
      // composition: if A was requested and the cell now holds B, B stays.
      if (*held && held->get() == requested_composition_.get()) released = std::exchange(*held, ComPtr<ITfComposition>());
    }
    // The range cell is cleared only together with the composition it belongs to.
    if (released) take(*cells_.composition_range);
  }

  HRESULT end(TfEditCookie ec) {
    forget_requested();
    if (requested_composition_) requested_composition_->EndComposition(ec);
    return S_OK;
  }

  HRESULT cancel(TfEditCookie ec) {
    forget_requested();
    // The text is emptied before the composition ends, so ending it leaves nothing behind in the
    // document.
    if (requested_range_) requested_range_->SetText(ec, TF_ST_CORRECTION, L"", 0);
    if (requested_composition_) requested_composition_->EndComposition(ec);
    ComPtr<ITfContext> context = cells_.context->get();
    if (!context) return S_OK;
    ComPtr<ITfContextView> view;
    HWND window = nullptr;
    if (SUCCEEDED(context->GetActiveView(view.put())) && view && SUCCEEDED(view->GetWnd(&window)) && window) {
      // Invalidates the whole client area of the view's window with erasing, so it is repainted.
      InvalidateRect(window, nullptr, TRUE);
    }
    return S_OK;
  }

  EditAction action_;
  std::string text_;
  CompositionCells cells_;
  ComPtr<ITfComposition> requested_composition_;
  ComPtr<ITfRange> requested_range_;
};

class CaretRectEditSession final : public ComObject<CaretRectEditSession, ITfEditSession> {
 public:
  CaretRectEditSession(ComPtr<ITfContext> context, SharedCell<ComPtr<ITfRange>> range)
      : context_(std::move(context)), range_(std::move(range)) {}

  void* query_interface(REFIID riid) {
    return is_iid(riid, IID_ITfEditSession) ? static_cast<ITfEditSession*>(this) : nullptr;
  }

  HRESULT STDMETHODCALLTYPE DoEditSession(TfEditCookie ec) noexcept override try {
    CaretRecord& record = caret_record();
    // Marked invalid first; any return before the last assignment leaves it invalid, so callers
    // test valid and not only the HRESULT.
    record.valid = false;
    ComPtr<ITfRange> range = range_->get();
    if (!range) return S_OK;
    ComPtr<ITfContextView> view;
    HRESULT hr = context_->GetActiveView(view.put());
    if (FAILED(hr)) return hr;
    if (!view) return E_FAIL;
    RECT rect{};
    BOOL clipped = FALSE;
    hr = view->GetTextExt(ec, range.get(), &rect, &clipped);
    if (FAILED(hr)) return hr;
    // Keeps the left edge, bottom and top of the range's screen rectangle: left 100, top 200,
    // bottom 220 gives {true, 100, 220, 200}.
    record = CaretRecord{true, rect.left, rect.bottom, rect.top};
    return S_OK;
  } catch (...) {
    return hresult_of_current_exception("DoEditSession");
  }

 private:
  ~CaretRectEditSession() override = default;
  ComPtr<ITfContext> context_;
  SharedCell<ComPtr<ITfRange>> range_;
};

HRESULT run_session(std::uint32_t client_id, ITfContext* context, ITfEditSession* session, DWORD flags) {
  HRESULT session_hr = S_OK;
  HRESULT hr = context->RequestEditSession(client_id, session, flags, &session_hr);
  // Retries only when the request was accepted but the session was refused as synchronous, and
  // only for requests that asked for sync.
  if (SUCCEEDED(hr) && session_hr == TF_E_SYNCHRONOUS && (flags & TF_ES_SYNC)) {
    // TSF grants synchronous sessions only while it handles a key; from a
    // focus change or a click the work runs as soon as the document can be
    // locked, so a composition still ends when the focus leaves.
    session_hr = S_OK;
    hr = context->RequestEditSession(client_id, session, (flags & ~TF_ES_SYNC) | TF_ES_ASYNC, &session_hr);
  }
  if (FAILED(hr)) return hr;
  // A failure of the request itself comes first, then the session's; any success code of the
  // session becomes S_OK.
  return FAILED(session_hr) ? session_hr : S_OK;
}

}  // namespace

CompositionCells composition_cells(const TextServiceState& state, IWeakReference* owner) {
  // Copies the shared cell handles, so the session works on the same cells as the state, plus its
  // own reference to the owner.
  return CompositionCells{state.context, state.composition, state.composition_range,
                          ComPtr<IWeakReference>(owner)};
}

ComposingCells composing_cells(const TextServiceState& state) {
  return ComposingCells{state.client_id, composition_cells(state), state.input, state.pending_mode_change};
}

// Ends the open composition through an End session. On failure the cells are kept and
// end_at_next_key is set so the next key ends it. Either way the typed input is reset.
void end_composition(const ComposingCells& c) {
  ComPtr<ITfContext> context = c.composition.context->get();
  if (context && c.composition.composition->get()) {
    const HRESULT hr = request_edit_session(c.client_id->get(), context.get(), c.composition, EditAction::End);
    if (SUCCEEDED(hr)) {
      c.composition.composition->set(nullptr);
      c.composition.composition_range->set(nullptr);
    } else {
      log_com_failure("the composition is ended at the next key: ", hr);
      c.end_at_next_key->set(true);
    }
  }
  c.input->lock()->reset();
}

HRESULT request_edit_session(std::uint32_t client_id, ITfContext* context, const CompositionCells& cells,
                             EditAction action, std::string_view text) {
  if (!context) return E_POINTER;
  auto session = ComPtr<ITfEditSession>::attach(new CompositionEditSession(action, std::string(text), cells));
  // Asks for read-write access, synchronous first; run_session falls back to asynchronous.
  return run_session(client_id, context, session.get(), TF_ES_SYNC | TF_ES_READWRITE);
}

ComPtr<ITfContext> current_context(ITfContext* event_context, Cell<ComPtr<ITfContext>>& context_cell) {
  // The event's own context wins over the stored one.
  if (event_context) return ComPtr<ITfContext>(event_context);
  return context_cell.get();
}

bool commit_text(TextServiceState& state, std::string_view text) {
  ComPtr<ITfContext> context = state.context->get();
  if (!context) {
    write_stderr_line("[tarnel_tsf] commit_text: no context");
    return false;
  }
  const std::uint32_t client_id = state.client_id->get();
  const HRESULT hr =
      request_edit_session(client_id, context.get(), composition_cells(state), EditAction::Commit, text);
  if (FAILED(hr)) {
    write_stderr_line("[tarnel_tsf] commit_text edit session failed: " + com_error_text(hr));
    return false;
  }
  // Only the size: committed text can be a password or private writing.
  write_stderr_line("[tarnel_tsf] committed: " + std::to_string(utf8_to_utf16(text).size()) +
                    " UTF-16 units");
  // Reset only after a successful commit, so a failed commit keeps the typed letters.
  state.input->lock()->reset();
  return true;
}

HRESULT set_mode_compartments(ITfThreadMgr* thread_mgr, std::uint32_t client_id, bool chinese) {
  if (!thread_mgr) return E_POINTER;
  HRESULT hr = S_OK;
  auto manager = ComPtr<ITfThreadMgr>(thread_mgr).as<ITfCompartmentMgr>(IID_ITfCompartmentMgr, &hr);
  if (!manager) return FAILED(hr) ? hr : E_NOINTERFACE;
  const struct {
    const GUID& id;
    int value;
  } writes[] = {
      {guids::COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION, chinese ? 9 : 0},
      {guids::COMPARTMENT_KEYBOARD_OPENCLOSE, chinese ? 1 : 0},
  };
  // Stops at the first failure, so a failure on the second compartment leaves the first already
  // written.
  for (const auto& w : writes) {
    ComPtr<ITfCompartment> compartment;
    hr = manager->GetCompartment(w.id, compartment.put());
    if (FAILED(hr)) return hr;
    if (!compartment) return E_FAIL;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = w.value;
    hr = compartment->SetValue(client_id, &value);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT request_caret_rect(std::uint32_t client_id, ITfContext* context,
                           const SharedCell<ComPtr<ITfRange>>& range_cell) {
  // Invalidated before anything can fail, so a failed request never leaves an earlier rectangle
  // looking valid.
  caret_record().valid = false;
  if (!context) return E_POINTER;
  auto session =
      ComPtr<ITfEditSession>::attach(new CaretRectEditSession(ComPtr<ITfContext>(context), range_cell));
  return run_session(client_id, context, session.get(), TF_ES_SYNC | TF_ES_READ);
}

CaretRecord& caret_record() {
  // One record per thread; a synchronous session runs within RequestEditSession on the calling
  // thread, so the caller reads its result there.
  thread_local CaretRecord record;
  return record;
}

}  // namespace tarnel
