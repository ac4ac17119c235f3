#include "keystroke/key_dispatch.h"

#include <cctype>

#include "keystroke/candidate_fetch.h"
#include "keystroke/key_step.h"
#include "keystroke/page_size.h"
#include "keystroke/punctuation.h"

namespace tarnel::keys {
namespace {

std::string composing_letters(KeyRoadHost& host) {
  std::string letters;
  host.with_input([&](InputState& input) { letters = input.buffer; });
  return letters;
}

// Ends the composition where it stands: the letters as typed stay in the
// document, and the typed letters are cleared.
void end_composition(KeyRoadHost& host) { host.end_composition(); }

// Letters composing when the mode switches stay as typed; no window is left
// for them, and no later key finds them half-handled.
bool caps_lock(KeyRoadHost& host) {
  if (!composing_letters(host).empty()) {
    end_composition(host);
    host.hide_candidate_window();
  }
  const bool chinese = host.flip_chinese_mode();
  host.set_mode_compartments(chinese);
  host.set_chinese_punct(chinese);
  host.update_status_bar(chinese, chinese);
  return true;
}

void apply_pending_mode_change(KeyRoadHost& host) {
  if (!host.take_pending_mode_change()) return;
  end_composition(host);
  host.log("[tarnel_tsf] pending_mode_change applied: composition ended, buffer cleared");
}

// Ends the composition for a key that commits the rest of the letters (see
// settle_composition). Gives the text that replaces the composition; empty
// when nothing was composing.
std::string settle(KeyRoadHost& host, TypingEngine& engine) {
  std::string text;
  host.with_input([&](InputState& input) { text = settle_composition(input, engine); });
  if (text.empty()) return text;
  host.hide_candidate_window();
  return engine.to_trad(text);
}

// Whether the engine is ready for the letters, after waiting (within a bound)
// for a load under way when the key starts a composition or commits one.
bool engine_ready(TypingEngine& engine, bool may_wait) {
  return engine.ready() || (may_wait && engine.wait_ready(kLoadWaitMs));
}

// Letters typed while the engine was loading get their candidates as soon as
// it is ready, before the key that finds it so is handled.
void compose_waiting_letters(KeyRoadHost& host, TypingEngine& engine, bool may_wait) {
  bool waiting = false;
  host.with_input([&](InputState& input) { waiting = input.awaiting_engine && !input.buffer.empty(); });
  if (!waiting || !engine_ready(engine, may_wait)) return;
  host.with_input([&](InputState& input) {
    input.awaiting_engine = false;
    FetchResult fetched = fetch_candidates(input.buffer, engine);
    input.raw_input = fetched.raw_input;
    input.set_candidates(std::move(fetched.candidates));
  });
  host.show_candidates();
}

// Refreshes the candidates of the letters and shows them as the composition.
// While the engine loads, the letters are kept as typed and compose as soon
// as it is ready; only when no engine can be loaded do they go on to the
// application (those kept so far first).
bool show_letters(KeyRoadHost& host, TypingEngine& engine, const std::function<void(InputState&)>& edit) {
  std::string kept;
  host.with_input([&](InputState& input) { kept = input.buffer; });
  const bool ready = engine_ready(engine, kept.empty());
  if (!ready && engine.failed()) {
    if (!kept.empty()) {
      host.hide_candidate_window();
      host.commit_text(kept);
    }
    return false;
  }
  std::string letters;
  host.with_input([&](InputState& input) {
    edit(input);
    if (ready) {
      input.awaiting_engine = false;
      FetchResult fetched = fetch_candidates(input.buffer, engine);
      input.raw_input = fetched.raw_input;
      input.set_candidates(std::move(fetched.candidates));
    } else {
      input.awaiting_engine = !input.buffer.empty();
    }
    letters = input.buffer;
  });
  if (!host.has_context()) return true;
  host.request_edit(EditAction::Update, letters);
  if (ready)
    host.show_candidates();
  else
    host.hide_candidate_window();
  return true;
}

bool letter(VKey key, bool chinese, bool shift, KeyRoadHost& host, TypingEngine& engine) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  if (!chinese || shift) {
    // Letters still composing (CapsLock pressed meanwhile, or Shift) are
    // committed as typed, then the letter. A text that could not be written
    // goes on to the application as a key.
    const std::string letters = composing_letters(host);
    if (!letters.empty()) host.hide_candidate_window();
    return host.commit_text(letters + std::string(1, shift ? static_cast<char>(key) : lower));
  }
  return show_letters(host, engine, [&](InputState& input) { input.push_letter(lower); });
}

// After a digit, '.', ',' and ':' belong to a number: 3.14, 1,000, 12:30.
bool number_punctuation(VKey key, bool shift) {
  return shift ? key == kSemicolon : (key == kPeriod || key == kComma);
}

bool punctuation(VKey key, bool shift, bool after_digit, KeyRoadHost& host, TypingEngine& engine) {
  // A paging key turns the page when it can; at the first or last page (and
  // after raw letters, whose only candidate is the letters) it is punctuation.
  if (!shift && is_paging_punctuation(key)) {
    bool moved = false;
    host.with_input([&](InputState& input) {
      if (input.raw_input) return;
      moved = (key == kComma || key == kMinus) ? input.page_up(candidates_per_page())
                                               : input.page_down(candidates_per_page());
    });
    if (moved) {
      if (host.has_context()) host.show_candidates();
      return true;
    }
  }
  // Inside a composition the apostrophe is a syllable break.
  if (!shift && key == kQuote && !composing_letters(host).empty()) {
    return show_letters(host, engine, [](InputState& input) { input.push_break(); });
  }
  const bool chinese_punct = host.chinese_punct() && !(after_digit && number_punctuation(key, shift));
  auto mapped = map_punctuation(key, shift, chinese_punct);
  if (!mapped) return false;
  const bool quote = key == kQuote && chinese_punct;
  std::string text(*mapped);
  if (quote) text = shift ? (host.take_double_quote_open() ? "“" : "”") : (host.take_single_quote_open() ? "‘" : "’");
  // The composition ends with its first candidate, then the punctuation.
  if (host.commit_text(settle(host, engine) + text)) {
    if (after_digit && !chinese_punct) host.set_after_digit();
    return true;
  }
  if (quote) shift ? host.take_double_quote_open() : host.take_single_quote_open();  // nothing was written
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
      // A page key that cannot turn the page must not reach the application
      // beside the open composition.
      if (is_page_key(key)) return !letters.empty();
      if (!is_digit(key)) return false;
      // A digit that selects nothing leaves typed letters as they are.
      if (!letters.empty()) return true;
      if (!host.commit_text(std::string(1, static_cast<char>(key)))) return false;
      host.set_after_digit();
      return true;
    case KeyAction::Kind::Commit: {
      // Letters that are not pinyin went in with the digit: a number goes on.
      if (is_digit(key) && action.text.ends_with(static_cast<char>(key))) host.set_after_digit();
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

  const bool after_digit = host.take_after_digit();
  // Letters kept while the engine loaded compose first; a key that would
  // commit them waits for the load as the first letter did.
  compose_waiting_letters(host, engine, key == kSpace || is_digit(key) || is_punctuation(key));
  // A character another program types (a symbol or handwriting panel) lands
  // after the composition, which ends first; the key itself goes on.
  if (key == kPacket) {
    const std::string settled = settle(host, engine);
    if (!settled.empty()) host.commit_text(settled);
    return false;
  }
  const bool chinese = host.chinese_mode();
  if (is_letter(key)) return letter(key, chinese, mods.shift, host, engine);
  if (is_punctuation(key)) return chinese && punctuation(key, mods.shift, after_digit, host, engine);
  if (is_digit(key) && chinese && mods.shift) {
    // Shifted digits are punctuation, composing or not.
    const std::string text(*map_punctuation(key, true, host.chinese_punct()));
    return host.commit_text(settle(host, engine) + text);
  }
  if (is_editing(key) || is_page_key(key) || is_digit(key)) {
    // Shift with Space, Enter and the like acts as the key alone: claimed while
    // composing, it must not reach the application beside an open composition.
    if (!chinese) return false;
    return core_key(key, host, engine);
  }
  return false;
}

}  // namespace tarnel::keys
