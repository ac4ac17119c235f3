// ITfKeyEventSink methods of a TextService: the key filter and the dispatcher
// of the keystroke road run as portable code; this file gives them the TSF
// side (cells, edit sessions, input windows).
#include <string>

#include "candidate_window/candidate_window_win.h"
#include "common/com_guard_win.h"
#include "common/text_format.h"
#include "edit_session/edit_session_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "engine_binding/engine_binding_win.h"
#include "keystroke/key_dispatch.h"
#include "keystroke/key_filter.h"
#include "panels/symbol_panel_win.h"
#include "panels/thread_relay_win.h"
#include "status_bar/status_bar_win.h"
#include "tsf_input_processor/focus_win.h"
#include "tsf_input_processor/text_service_win.h"

namespace tarnel {
namespace {

keys::Modifiers held_modifiers() {
  return {GetAsyncKeyState(VK_SHIFT) < 0, GetAsyncKeyState(VK_CONTROL) < 0, GetAsyncKeyState(VK_MENU) < 0};
}

keys::VKey key_of(WPARAM wparam) { return static_cast<keys::VKey>(wparam & 0xFFFF); }

// The symbol panel never takes the keyboard: Esc typed into the application
// closes it, unless letters are composing (Esc then cancels them first).
bool closes_symbol_panel(WPARAM wparam, TextServiceState& s) {
  return (wparam & 0xFFFF) == VK_ESCAPE && symbol_panel_shown() && s.input->lock()->buffer.empty();
}

void resume_kept_keys_of(IWeakReference* owner);

class TsfKeyHost final : public keys::KeyRoadHost {
 public:
  TsfKeyHost(TextService& service, ITfContext* event_context)
      : service_(service), s_(service.state()), event_context_(event_context) {}

  bool chinese_mode() override { return s_.chinese_mode->get(); }
  bool flip_chinese_mode() override {
    auto mode = s_.chinese_mode->lock();
    *mode = !*mode;
    return *mode;
  }
  bool chinese_punct() override { return s_.chinese_punct->get(); }
  void set_chinese_punct(bool on) override { s_.chinese_punct->set(on); }
  bool take_pending_mode_change() override { return std::exchange(*s_.pending_mode_change->lock(), false); }
  bool take_double_quote_open() override { return take_quote_open(QuotePairing::Kind::Double); }
  bool take_single_quote_open() override { return take_quote_open(QuotePairing::Kind::Single); }
  bool take_after_digit() override { return std::exchange(*s_.after_digit->lock(), false); }
  void set_after_digit() override { s_.after_digit->set(true); }
  void with_input(const std::function<void(InputState&)>& fn) override { fn(*s_.input->lock()); }
  void end_composition() override { tarnel::end_composition(composing_cells(s_)); }

  bool has_context() override { return static_cast<bool>(current_context(event_context_, *s_.context)); }
  bool request_edit(EditAction action, const std::string& text) override {
    ComPtr<ITfContext> context = current_context(event_context_, *s_.context);
    if (!context) return false;
    ComPtr<IWeakReference> owner;
    service_.GetWeakReference(owner.put());
    return SUCCEEDED(request_edit_session(s_.client_id->get(), context.get(),
                                          composition_cells(s_, owner.get()), action, text));
  }
  bool commit_text(const std::string& text) override { return tarnel::commit_text(s_, text); }
  void set_mode_compartments(bool chinese) override {
    ComPtr<ITfThreadMgr> thread_mgr = s_.thread_mgr->get();
    if (thread_mgr) tarnel::set_mode_compartments(thread_mgr.get(), s_.client_id->get(), chinese);
  }

  void resume_when_engine_settles() override {
    const HWND relay = s_.relay->get();
    ComPtr<IWeakReference> owner;
    service_.GetWeakReference(owner.put());
    when_typing_engine_settles([relay, owner] {
      post_to_relay_thread(relay, [owner] { resume_kept_keys_of(owner.get()); });
    });
  }

  void show_candidates() override {
    ComPtr<ITfContext> context = current_context(event_context_, *s_.context);
    if (context) tarnel::show_candidates(s_.client_id->get(), context.get(), s_);
  }
  void hide_candidate_window() override { tarnel::hide_candidate_window(); }
  void update_status_bar(bool chinese, bool chinese_punct) override {
    tarnel::update_status_bar(status_bar_handle(), chinese, chinese_punct, engine_script_mode());
  }
  void log(std::string_view line) override { write_stderr_line(line); }

 private:
  bool take_quote_open(QuotePairing::Kind kind) {
    const QuotePairing::Document document = document_of(current_context(event_context_, *s_.context).get());
    return s_.quotes->lock()->take_open(document, kind);
  }

  TextService& service_;
  TextServiceState& s_;
  ITfContext* event_context_;
};

// On the service's thread once the engine's load has ended: what was typed
// while it loaded is applied to the service's document, if the service is
// still there.
void resume_kept_keys_of(IWeakReference* owner) {
  ComPtr<IInspectable> resolved;
  if (!owner || FAILED(owner->Resolve(IID_ITfKeyEventSink, resolved.put())) || !resolved) return;
  // Resolve answered with the requested interface.
  auto* service = static_cast<TextService*>(reinterpret_cast<ITfKeyEventSink*>(resolved.get()));
  TsfKeyHost host(*service, nullptr);
  keys::resume_kept_keys(host, bound_typing_engine());
}

}  // namespace

HRESULT TextService::OnTestKeyDown(ITfContext* pic, WPARAM wparam, LPARAM, BOOL* eaten) noexcept try {
  if (closes_symbol_panel(wparam, state_)) {
    if (eaten) *eaten = TRUE;
    return S_OK;
  }
  keys::KeyProbe probe;
  probe.key = key_of(wparam);
  probe.mods = held_modifiers();
  probe.context = static_cast<bool>(current_context(pic, *state_.context));
  {
    auto input = state_.input->lock();
    probe.letters = input->buffer.size();
    probe.candidates = input->candidates.size();
  }
  probe.chinese = state_.chinese_mode->get();
  if (keys::is_letter(probe.key)) probe.engine_failed = bound_typing_engine().failed();
  const bool claimed = keys::key_claimed(probe);
  // A key the application handles (an arrow, Backspace, Tab, ...) ends a number.
  if (!claimed && !keys::is_mode_key(probe.key)) state_.after_digit->set(false);
  if (eaten) *eaten = claimed ? TRUE : FALSE;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnTestKeyDown");
}

HRESULT TextService::OnKeyDown(ITfContext* pic, WPARAM wparam, LPARAM, BOOL* eaten) noexcept try {
  // The edit sessions write through the context cell, which can miss the
  // key's document: empty when the focused document had no context at
  // activation (no focus events follow then), stale when a context was pushed
  // or the focus moved unannounced. The key event's context is where the user
  // types, so the sessions follow it.
  if (closes_symbol_panel(wparam, state_)) {
    hide_symbol_panel();
    if (eaten) *eaten = TRUE;
    return S_OK;
  }
  if (pic && use_context(*this, pic)) hide_candidate_window();
  TsfKeyHost host(*this, pic);
  const bool used = keys::dispatch_key_down(key_of(wparam), held_modifiers(), host, bound_typing_engine());
  if (eaten) *eaten = used ? TRUE : FALSE;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnKeyDown");
}

HRESULT TextService::OnTestKeyUp(ITfContext*, WPARAM, LPARAM, BOOL* eaten) noexcept try {
  if (eaten) *eaten = FALSE;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnTestKeyUp");
}

HRESULT TextService::OnKeyUp(ITfContext*, WPARAM wparam, LPARAM, BOOL* eaten) noexcept try {
  const bool shift = (wparam & 0xFFFF) == VK_SHIFT;
  if (shift) write_stderr_line("[tarnel_tsf] Shift UP");
  if (eaten) *eaten = shift ? TRUE : FALSE;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnKeyUp");
}

HRESULT TextService::OnPreservedKey(ITfContext*, REFGUID, BOOL* eaten) noexcept try {
  if (eaten) *eaten = FALSE;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("TextService::OnPreservedKey");
}

}  // namespace tarnel
