#include "keystroke/key_step.h"

#include <string_view>

#include "keystroke/candidate_fetch.h"
#include "keystroke/page_size.h"

namespace tarnel::keys {
namespace {

void learn_choice(TypingEngine& engine, const std::string& key, const std::string& word) {
  if (engine.ready()) engine.learn(key, word);
}

KeyAction backspace(InputState& input, TypingEngine& engine) {
  if (!input.backspace()) return KeyAction::not_handled();
  // The shortened letters are queried even when they are now empty.
  FetchResult fetched = fetch_candidates(input.buffer, engine);
  input.raw_input = fetched.raw_input;
  input.set_candidates(std::move(fetched.candidates));
  return KeyAction::update();
}

// The typed letters as a key to learn under: without trailing breaks; none
// (empty) across a break, since the engine keys words by their letters run
// together and would offer the word for the letters without the break too
// (xi'an → 西安 for xian).
std::string_view learn_key(std::string_view letters) {
  while (letters.ends_with('\'')) letters.remove_suffix(1);
  return letters.find('\'') == std::string_view::npos ? letters : std::string_view();
}

// A composition committed by several choices is also learned whole, under all
// its letters, so that a clause corrected piece by piece comes first the next
// time (the clause learned wrongly before stays behind it).
void learn_whole(TypingEngine& engine, const ChosenSoFar& chosen) {
  if (chosen.choices < 2 || !chosen.learned) return;
  const std::string_view key = learn_key(chosen.letters);
  if (!key.empty()) learn_choice(engine, std::string(key), chosen.text);
}

// Commits the chosen word. A word shorter than the letters takes the syllables
// it covers; the rest stays composing with its own candidates. The word is
// learned under the letters it covers only.
KeyAction choose(std::string word, bool learn, InputState& input, TypingEngine& engine) {
  const std::string letters = input.buffer;
  const std::size_t covered = input.raw_input ? letters.size() : covered_length(letters, word, &engine);
  ChosenSoFar chosen = std::move(input.chosen);
  input.reset();
  const std::string_view key = learn_key(std::string_view(letters).substr(0, covered));
  if (learn && !key.empty()) learn_choice(engine, std::string(key), word);
  std::string_view rest = std::string_view(letters).substr(covered);
  while (rest.starts_with('\'')) rest.remove_prefix(1);
  chosen.letters += std::string_view(letters).substr(0, letters.size() - rest.size());
  chosen.text += word;
  ++chosen.choices;
  chosen.learned = chosen.learned && learn;
  if (rest.empty()) {
    learn_whole(engine, chosen);
  } else {
    input.buffer = rest;
    input.chosen = std::move(chosen);
    FetchResult fetched = fetch_candidates(input.buffer, engine);
    input.raw_input = fetched.raw_input;
    input.set_candidates(std::move(fetched.candidates));
  }
  return KeyAction::commit(std::move(word));
}

// Space: the first candidate of the page shown, else the letters themselves.
KeyAction space(InputState& input, TypingEngine& engine, bool learn) {
  std::string word = input.buffer;
  if (!input.candidates.empty()) {
    std::size_t index = input.selected + input.page_start;
    if (index >= input.candidates.size()) index = input.candidates.size() - 1;
    word = input.candidates[index].word;
  }
  if (word.empty()) {
    input.reset();
    return KeyAction::not_handled();
  }
  return choose(std::move(word), learn && !input.raw_input, input, engine);
}

// A digit numbers a candidate of the page shown; one past the page (or past
// the list) chooses nothing, rather than a word the user never saw. After
// letters that are not pinyin it is text: html5, win10, qq123 go in as typed.
KeyAction digit(VKey key, InputState& input, TypingEngine& engine) {
  if (input.raw_input) {
    std::string text = input.buffer + static_cast<char>(key);
    input.reset();
    return KeyAction::commit(std::move(text));
  }
  if (key == kDigit0) return KeyAction::not_handled();
  const std::size_t number = key - kDigit0;
  const std::size_t index = input.page_start + number - 1;
  if (number > candidates_per_page() || index >= input.candidates.size()) return KeyAction::not_handled();
  return choose(input.candidates[index].word, true, input, engine);
}

}  // namespace

std::string settle_composition(InputState& input, TypingEngine& engine) {
  if (input.buffer.empty()) return {};
  std::string text;
  KeyAction shown = space(input, engine, true);
  if (shown.kind == KeyAction::Kind::Commit) text = std::move(shown.text);
  std::string typed;  // a syllable still being typed, kept as typed
  while (!input.buffer.empty() && !input.raw_input) {
    const std::vector<SyllableSpan> spans = leading_syllables(input.buffer);
    const std::size_t full = spans.empty() ? 0 : spans.back().end;
    if (full == 0) break;
    if (full < input.buffer.size()) {
      std::string_view tail = std::string_view(input.buffer).substr(full);
      while (tail.starts_with('\'')) tail.remove_prefix(1);
      typed.insert(0, tail);
      input.buffer.resize(full);
      FetchResult fetched = fetch_candidates(input.buffer, engine);
      input.raw_input = fetched.raw_input;
      input.set_candidates(std::move(fetched.candidates));
    }
    const std::size_t before = input.buffer.size();
    KeyAction unseen = space(input, engine, false);
    if (unseen.kind != KeyAction::Kind::Commit) break;
    text += unseen.text;
    // A word that covers none of the letters would choose forever.
    if (input.buffer.size() >= before) break;
  }
  text += input.buffer;
  text += typed;
  input.reset();
  return text;
}

KeyAction key_step(VKey key, InputState& input, TypingEngine& engine) {
  const bool typing = !input.buffer.empty();
  switch (key) {
    case kBackspace:
      return backspace(input, engine);
    case kEnter: {
      if (!typing) return KeyAction::not_handled();
      std::string letters = input.buffer;
      input.reset();
      return KeyAction::commit(std::move(letters));
    }
    case kEscape:
      if (!typing) return KeyAction::not_handled();
      input.reset();
      return KeyAction::update();
    case kSpace:
      return typing ? space(input, engine, true) : KeyAction::not_handled();
    case kPageUp:
    case kMinus:
      return input.page_up(candidates_per_page()) ? KeyAction::page_changed() : KeyAction::not_handled();
    case kPageDown:
    case kEquals:
      return input.page_down(candidates_per_page()) ? KeyAction::page_changed() : KeyAction::not_handled();
    default:
      break;
  }
  if (is_digit(key) && typing) return digit(key, input, engine);
  return KeyAction::not_handled();
}

}  // namespace tarnel::keys
