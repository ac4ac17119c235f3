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

// Commits the chosen word. A word shorter than the letters takes the syllables
// it covers; the rest stays composing with its own candidates. The word is
// learned under the letters it covers only, and not across a syllable break:
// the engine keys words by their letters run together, which would offer the
// word for the letters without the break too (xi'an → 西安 for xian).
KeyAction choose(std::string word, bool learn, InputState& input, TypingEngine& engine) {
  const std::string letters = input.buffer;
  const std::size_t covered = input.raw_input ? letters.size() : covered_length(letters, word, &engine);
  input.reset();
  std::string_view key = std::string_view(letters).substr(0, covered);
  while (key.ends_with('\'')) key.remove_suffix(1);
  if (learn && key.find('\'') == std::string_view::npos) learn_choice(engine, std::string(key), word);
  std::string_view rest = std::string_view(letters).substr(covered);
  while (rest.starts_with('\'')) rest.remove_prefix(1);
  if (!rest.empty()) {
    input.buffer = rest;
    FetchResult fetched = fetch_candidates(input.buffer, engine);
    input.raw_input = fetched.raw_input;
    input.set_candidates(std::move(fetched.candidates));
  }
  return KeyAction::commit(std::move(word));
}

KeyAction space(InputState& input, TypingEngine& engine) {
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
  return choose(std::move(word), !input.raw_input, input, engine);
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
      return typing ? space(input, engine) : KeyAction::not_handled();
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
