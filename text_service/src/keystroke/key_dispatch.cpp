#include "keystroke/key_dispatch.h"

#include <cctype>
#include <utility>
#include <vector>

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

bool composing(KeyRoadHost& host) {
  bool any = false;
  host.with_input([&](InputState& input) { any = !input.buffer.empty() || !input.candidates.empty(); });
  return any;
}

// What a kept key types when it goes in as typed.
std::string typed_text(const KeptKey& k) {
  const auto key = static_cast<VKey>(k.key);
  if (is_letter(key)) return std::string(1, static_cast<char>(k.shift ? key : std::tolower(key)));
  if (key == kSpace) return " ";
  const auto mapped = is_numpad(key) ? map_keypad_symbol(key, false) : map_punctuation(key, k.shift, false);
  return mapped ? std::string(*mapped) : std::string();
}

// The waiting letters and the keys kept after them, as typed.
std::string shown_as_typed(const InputState& input) {
  std::string shown = input.buffer;
  for (const KeptKey& k : input.kept) shown += typed_text(k);
  return shown;
}

// While letters wait for the engine, Space, digits and punctuation are kept
// in order, and so is every key of these after the first one kept (letters
// too); the composition shows them as typed until the engine is ready
// (resume_kept_keys). Backspace takes back the last key kept; Enter, or a
// character another program types, commits what is shown as typed. Whether
// the key was taken here.
bool keep_while_loading(VKey key, Modifiers mods, KeyRoadHost& host) {
  const bool keeps = is_letter(key) || is_digit(key) || is_punctuation(key) || key == kSpace || is_numpad(key);
  const bool ends = key == kEnter || key == kPacket;
  if (!keeps && !ends && key != kBackspace) return false;
  bool taken = false;
  std::string shown;
  host.with_input([&](InputState& input) {
    if (!input.awaiting_engine || input.buffer.empty()) return;
    if (keeps) {
      // Letters and syllable breaks join the waiting letters until a key is kept.
      const bool joins_letters = !mods.shift && (is_letter(key) || key == kQuote);
      if (joins_letters && input.kept.empty()) return;
      input.kept.push_back({key, mods.shift});
    } else {
      if (input.kept.empty()) return;  // the letters alone are edited as ever
      if (key == kBackspace) input.kept.pop_back();
    }
    taken = true;
    shown = shown_as_typed(input);
  });
  if (!taken) return false;
  if (ends)
    host.commit_text(shown);
  else
    host.request_edit(EditAction::Update, shown);
  return true;
}

// Refreshes the candidates of the letters and shows them as the composition.
// While the engine loads, the letters are kept as typed and compose as soon
// as it is ready; only the first letter of a composition waits for it, within
// a bound. Only when no engine can be loaded do they go on to the application
// (those kept so far first).
bool show_letters(KeyRoadHost& host, TypingEngine& engine, const std::function<void(InputState&)>& edit) {
  bool first = false;
  host.with_input([&](InputState& input) { first = input.buffer.empty(); });
  const bool ready = engine.ready() || (first && !engine.failed() && engine.wait_ready(kLoadWaitMs));
  if (!ready && engine.failed()) {
    std::string kept;
    host.with_input([&](InputState& input) { kept = input.buffer; });
    if (!kept.empty()) {
      host.hide_candidate_window();
      host.commit_text(kept);
    }
    return false;
  }
  std::string letters;
  bool starts_waiting = false;
  host.with_input([&](InputState& input) {
    edit(input);
    if (ready) {
      input.awaiting_engine = false;
      FetchResult fetched = fetch_candidates(input.buffer, engine);
      input.raw_input = fetched.raw_input;
      input.set_candidates(std::move(fetched.candidates));
    } else {
      starts_waiting = !input.awaiting_engine && !input.buffer.empty();
      input.awaiting_engine = !input.buffer.empty();
    }
    letters = input.buffer;
  });
  if (starts_waiting) host.resume_when_engine_settles();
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

// A keypad '.' or operator beside the composition: the composition ends with
// its first candidate (the letters as typed when they are no pinyin), then
// the key's character follows, as punctuation does. The separator key is eaten.
bool keypad_symbol(VKey key, KeyRoadHost& host, TypingEngine& engine) {
  resume_kept_keys(host, engine);
  if (keep_while_loading(key, {}, host)) return true;
  const auto text = map_keypad_symbol(key, host.chinese_punct());
  if (text) host.commit_text(settle(host, engine) + std::string(*text));
  return true;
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

// A kept key acts as it would have when typed. A digit kept was typed before
// any page was drawn: it chooses nothing and goes in as typed, with the
// letters composing before it. A key that would have gone on to the
// application goes in as the text it types.
void apply_kept_key(const KeptKey& k, KeyRoadHost& host, TypingEngine& engine) {
  const std::string typed = typed_text(k);
  const auto key = static_cast<VKey>(k.key);
  if (is_digit(key) && !k.shift) {
    const std::string letters = composing_letters(host);
    if (!letters.empty()) {
      host.hide_candidate_window();
      if (host.commit_text(letters + typed)) host.set_after_digit();
      return;
    }
  }
  if (!dispatch_key_down(key, {k.shift, false, false}, host, engine) && !typed.empty()) host.commit_text(typed);
}

}  // namespace

void resume_kept_keys(KeyRoadHost& host, TypingEngine& engine) {
  bool waiting = false;
  host.with_input([&](InputState& input) { waiting = input.awaiting_engine && !input.buffer.empty(); });
  if (!waiting) return;
  const bool ready = engine.ready();
  if (!ready && !engine.failed()) return;
  std::vector<KeptKey> kept;
  std::string letters;
  host.with_input([&](InputState& input) {
    kept = std::exchange(input.kept, {});
    input.awaiting_engine = false;
    letters = input.buffer;
    if (!ready) return;
    FetchResult fetched = fetch_candidates(input.buffer, engine);
    input.raw_input = fetched.raw_input;
    input.set_candidates(std::move(fetched.candidates));
  });
  if (!ready) {
    // No engine for good: the letters go in as typed.
    host.hide_candidate_window();
    host.commit_text(letters);
  } else {
    // The composition showed the kept keys too.
    if (!kept.empty()) host.request_edit(EditAction::Update, letters);
    host.show_candidates();
  }
  for (const KeptKey& k : kept) apply_kept_key(k, host, engine);
}

bool dispatch_key_down(VKey key, Modifiers mods, KeyRoadHost& host, TypingEngine& engine) {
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
  if (is_numpad(key)) {
    // While letters compose a keypad digit chooses as a top-row digit does
    // and the other keypad keys never reach the document; otherwise the
    // keypad is the application's.
    if (!composing(host)) return false;
    if (!is_numpad_digit(key)) return keypad_symbol(key, host, engine);
    key = top_row_digit(key);
    mods.shift = false;
  }
  // Beside an open composition these keys would act in its middle: eaten.
  if (moves_or_edits_document(key)) return composing(host);

  resume_kept_keys(host, engine);
  if (keep_while_loading(key, mods, host)) return key != kPacket;
  const bool after_digit = host.take_after_digit();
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
