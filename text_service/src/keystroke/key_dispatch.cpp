#include "keystroke/key_dispatch.h"

#include <cctype>

#include "keystroke/candidate_fetch.h"
#include "keystroke/key_step.h"
#include "keystroke/page_size.h"
#include "keystroke/punctuation.h"

namespace tarnel::keys {
namespace {

bool caps_lock(KeyRoadHost& host) {
  const bool chinese = host.flip_chinese_mode();
  host.set_mode_compartments(chinese);
  host.set_chinese_punct(chinese);
  host.update_status_bar(chinese, chinese);
  return true;
}

void apply_pending_mode_change(KeyRoadHost& host) {
  if (!host.take_pending_mode_change()) return;
  host.request_edit(EditAction::End, {});
  host.forget_composition();
  host.with_input([](InputState& input) { input.reset(); });
  host.log("[tarnel_tsf] pending_mode_change applied: composition ended, buffer cleared");
}

bool letter(VKey key, bool chinese, bool shift, KeyRoadHost& host, TypingEngine& engine) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  if (!chinese || shift) {
    // A text that could not be written goes on to the application as a key.
    return host.commit_text(std::string(1, shift ? static_cast<char>(key) : lower));
  }
  bool loaded = false;
  bool failed = false;
  std::string letters;
  host.with_input([&](InputState& input) {
    if (!engine.ready()) {
      // Still loading: the letter is dropped. Failed for good: it goes on to
      // the application, so typing still works without conversion.
      failed = engine.failed();
      return;
    }
    loaded = true;
    input.push_letter(lower);
    FetchResult fetched = fetch_candidates(input.buffer, engine);
    input.raw_input = fetched.raw_input;
    input.set_candidates(std::move(fetched.candidates));
    letters = input.buffer;
  });
  if (failed) return false;
  if (!loaded || !host.has_context()) return true;
  host.request_edit(EditAction::Update, letters);
  host.show_candidates();
  return true;
}

bool punctuation(VKey key, bool shift, KeyRoadHost& host) {
  if (!shift && is_paging_punctuation(key)) {
    bool moved = false;
    bool has_candidates = false;
    host.with_input([&](InputState& input) {
      moved = (key == kComma || key == kMinus) ? input.page_up(candidates_per_page())
                                               : input.page_down(candidates_per_page());
      has_candidates = !input.candidates.empty();
    });
    if (moved) {
      if (host.has_context()) host.show_candidates();
      return true;
    }
    if (has_candidates) return true;  // at the first or last page: swallowed
  }
  const bool chinese_punct = host.chinese_punct();
  auto mapped = map_punctuation(key, shift, chinese_punct);
  if (!mapped) return false;
  std::string text(*mapped);
  if (!(shift && key == kQuote && chinese_punct)) return host.commit_text(text);
  text = host.take_double_quote_open() ? "“" : "”";
  if (host.commit_text(text)) return true;
  host.take_double_quote_open();  // nothing was written: the pairing stays where it was
  return false;
}

bool core_key(VKey key, KeyRoadHost& host, TypingEngine& engine) {
  KeyAction action;
  std::string letters;
  host.with_input([&](InputState& input) {
    action = key_step(key, input, engine);
    letters = input.buffer;
  });
  const bool context = host.has_context();
  switch (action.kind) {
    case KeyAction::Kind::Update:
      if (!context) return true;
      if (key == kEscape || letters.empty()) {
        host.request_edit(EditAction::Cancel, {});
        host.hide_candidate_window();
      } else {
        host.request_edit(EditAction::Update, letters);
        host.show_candidates();
      }
      return true;
    case KeyAction::Kind::PageChanged:
      if (context) host.show_candidates();
      return true;
    case KeyAction::Kind::NotHandled:
      if (!is_digit(key)) return false;
      return host.commit_text(std::string(1, static_cast<char>(key)));
    case KeyAction::Kind::Commit: {
      const std::string text = engine.to_trad(action.text);
      if (context && !host.request_edit(EditAction::Commit, text)) host.request_edit(EditAction::Cancel, {});
      // The letters the word did not cover compose on.
      if (context && !letters.empty()) {
        host.request_edit(EditAction::Update, letters);
        host.show_candidates();
        return true;
      }
      host.with_input([](InputState& input) { input.reset(); });
      host.hide_candidate_window();
      return true;
    }
  }
  return false;
}

}  // namespace

bool dispatch_key_down(VKey key, Modifiers mods, KeyRoadHost& host, TypingEngine& engine) {
  if (is_numpad(key)) return false;
  if (key == kShift) {
    host.log("[tarnel_tsf] Shift DOWN");
    return true;
  }
  if (key == kCapsLock) return caps_lock(host);
  // Without a document nothing typed could be shown or committed: the key
  // goes on to the application instead of being swallowed.
  if (!host.has_context()) return false;
  apply_pending_mode_change(host);
  if (mods.ctrl || mods.alt) return false;

  const bool chinese = host.chinese_mode();
  if (is_letter(key)) return letter(key, chinese, mods.shift, host, engine);
  if (is_punctuation(key)) return chinese && punctuation(key, mods.shift, host);
  if (is_digit(key) && chinese && mods.shift) {
    bool has_candidates = false;
    host.with_input([&](InputState& input) { has_candidates = !input.candidates.empty(); });
    if (!has_candidates) {
      return host.commit_text(std::string(*map_punctuation(key, true, host.chinese_punct())));
    }
  }
  if (is_editing(key) || is_page_key(key) || is_digit(key)) {
    if (!chinese || mods.shift) return false;
    return core_key(key, host, engine);
  }
  return false;
}

}  // namespace tarnel::keys
