// Activation, deactivation and focus of a TextService.
#include <chrono>
#include <string>

#include "candidate_window/candidate_window_win.h"
#include "common/com_error_win.h"
#include "common/com_guard_win.h"
#include "common/text_format.h"
#include "edit_session/edit_session_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "engine_binding/engine_binding_win.h"
#include "handwriting_panel/handwriting_panel_win.h"
#include "langbar/langbar_item_mgr_win.h"
#include "panels/symbol_panel_win.h"
#include "state/secure_mode.h"
#include "status_bar/bar_binding_win.h"
#include "status_bar/status_bar_commands_win.h"
#include "status_bar/status_bar_win.h"
#include "tsf_input_processor/focus_win.h"

namespace tarnel {
namespace {

void advise_thread_mgr_sink(TextService& service, ITfSource* source, bool log_failures) {
  DWORD cookie = 0;
  const HRESULT hr = source->AdviseSink(IID_ITfThreadMgrEventSink, service.unknown(), &cookie);
  if (SUCCEEDED(hr)) {
    service.state().thread_mgr_sink_cookie->set(cookie);
  } else if (log_failures) {
    log_com_failure("AdviseSink(ITfThreadMgrEventSink) failed: ", hr);
  }
}

void reset_input(TextServiceState& s) { s.input->lock()->reset(); }

// On a secure desktop (logon, elevation prompt) the host runs with the system
// account's rights: the thread manager's active flags tell.
bool reports_secure_mode(const ComPtr<ITfThreadMgr>& thread_mgr) {
  auto ex = thread_mgr.as<ITfThreadMgrEx>(IID_ITfThreadMgrEx);
  DWORD flags = 0;
  return ex && SUCCEEDED(ex->GetActiveFlags(&flags)) && (flags & TF_TMF_SECUREMODE) != 0;
}

// The bar, and the handwriting panel opened from it, belong to the service the
// bar drives: they go with it. Another service still active takes the bar,
// shown from its own thread.
void let_go_of_status_bar(const TextServiceState& s) {
  const BarHandOver next = unbind_status_bar_flags(s.chinese_mode);
  if (next.was_driven || !next.now_bound) close_handwriting_panel();
  if (!next.now_bound) {
    close_status_bar();
  } else if (next.was_driven) {
    show_status_bar_from(*next.now_bound);
  }
}

}  // namespace

void drop_focus(TextService& service) {
  hide_candidate_window();
  hide_status_bar();
  hide_symbol_panel();
  end_composition(composing_cells(service.state()));
}

void show_status_bar_for(TextServiceState& s) {
  bind_status_bar_flags(mode_switch_of(s));
  set_status_bar_actions(status_bar_commands());
  show_status_bar(status_bar_handle(), s.chinese_mode->get(), s.chinese_punct->get(), engine_script_mode());
}

HRESULT TextService::Activate(ITfThreadMgr* ptim, TfClientId tid) noexcept try {
  return activate_inner(ptim, tid);
} catch (...) {
  return hresult_of_current_exception("TextService::Activate");
}

HRESULT TextService::activate_inner(ITfThreadMgr* ptim, TfClientId tid) {
  if (!ptim) {
    write_stderr_line("[tarnel_tsf] Activate: ptim is null (validation?), succeed as no-op");
    return S_OK;
  }
  ComPtr<ITfThreadMgr> thread_mgr(ptim);
  state_.thread_mgr->set(thread_mgr);
  start_relay();
  const bool secure = reports_secure_mode(thread_mgr);
  state_.secure_mode->set(secure);
  note_secure_mode(secure);

  // A second activation without Deactivate first drops the earlier key sink.
  const std::uint32_t old_client = state_.client_id->get();
  if (state_.key_sink_advised->get() != 0 && old_client != 0) {
    if (auto keystrokes = thread_mgr.as<ITfKeystrokeMgr>(IID_ITfKeystrokeMgr)) {
      keystrokes->UnadviseKeyEventSink(old_client);
    }
    state_.key_sink_advised->set(0);
  }
  HRESULT hr = S_OK;
  auto keystrokes = thread_mgr.as<ITfKeystrokeMgr>(IID_ITfKeystrokeMgr, &hr);
  if (keystrokes) hr = keystrokes->AdviseKeyEventSink(tid, key_event_sink(), TRUE);
  if (keystrokes && SUCCEEDED(hr)) {
    state_.key_sink_advised->set(1);
    state_.client_id->set(tid);
  } else {
    log_com_failure("AdviseKeyEventSink failed: ", FAILED(hr) ? hr : E_NOINTERFACE);
  }

  add_langbar_button(state_, ptim, langbar_item_sink());

  ComPtr<ITfDocumentMgr> document;
  hr = ptim->GetFocus(document.put());
  if (FAILED(hr) || !document) {
    write_stderr_line("[tarnel_tsf] Activate: GetFocus() failed (" +
                      com_error_text(FAILED(hr) ? hr : E_FAIL) + ") — no focus ctx, skipping");
    if (auto source = thread_mgr.as<ITfSource>(IID_ITfSource))
      advise_thread_mgr_sink(*this, source.get(), false);
    return S_OK;
  }
  ComPtr<ITfContext> context;
  hr = document->GetTop(context.put());
  if (FAILED(hr) || !context) {
    write_stderr_line("[tarnel_tsf] Activate: GetTop() failed (" + com_error_text(FAILED(hr) ? hr : E_FAIL) +
                      ") — no top ctx, skipping");
    return S_OK;
  }
  state_.context->set(context);

  auto source = thread_mgr.as<ITfSource>(IID_ITfSource, &hr);
  if (!source) return FAILED(hr) ? hr : E_NOINTERFACE;
  advise_thread_mgr_sink(*this, source.get(), true);

  set_mode_compartments(ptim, state_.client_id->get(), state_.chinese_mode->get());
  show_status_bar_for(state_);
  engine_handle();
  return S_OK;
}

HRESULT TextService::Deactivate() noexcept try {
  // The bound of the wait for held words counts from here, the windows' closing included.
  const auto leave_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeavingWaitMs);
  close_candidate_window();
  let_go_of_status_bar(state_);
  hide_symbol_panel();
  remove_langbar_button(state_);
  {
    // The thread manager's lock is held while its sinks are unadvised.
    auto thread_mgr = state_.thread_mgr->lock();
    if (state_.key_sink_advised->get() != 0) {
      if (*thread_mgr) {
        if (auto keystrokes = thread_mgr->as<ITfKeystrokeMgr>(IID_ITfKeystrokeMgr)) {
          keystrokes->UnadviseKeyEventSink(state_.client_id->get());
        }
      }
      state_.key_sink_advised->set(0);
    }
    const std::uint32_t cookie = state_.thread_mgr_sink_cookie->get();
    if (*thread_mgr && cookie != 0) {
      HRESULT hr = S_OK;
      auto source = thread_mgr->as<ITfSource>(IID_ITfSource, &hr);
      if (!source) return FAILED(hr) ? hr : E_NOINTERFACE;
      source->UnadviseSink(cookie);
      state_.thread_mgr_sink_cookie->set(0);
    }
  }
  state_.context->set(nullptr);
  state_.thread_mgr->set(nullptr);
  reset_input(state_);
  stop_relay();
  // An application that closes deactivates first: what the engines still
  // hold from another program's lock gets one more try before it ends.
  store_held_words_while_leaving(leave_by);
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::Deactivate");
}

HRESULT TextService::OnSetFocus(BOOL foreground) noexcept try {
  if (!foreground) drop_focus(*this);
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnSetFocus");
}

}  // namespace tarnel
