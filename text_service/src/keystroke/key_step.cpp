#include "keystroke/key_step.h"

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

KeyAction space(InputState& input, TypingEngine& engine) {
  const bool was_raw = input.raw_input;
  const std::string key = input.buffer;
  std::string word = input.buffer;
  if (!input.candidates.empty()) {
    std::size_t index = input.selected + input.page_start;
    if (index >= input.candidates.size()) index = input.candidates.size() - 1;
    word = input.candidates[index].word;
  }
  // Whatever is committed, the composition is over.
  input.reset();
  if (word.empty()) return KeyAction::not_handled();
  if (!was_raw) learn_choice(engine, key, word);
  return KeyAction::commit(std::move(word));
}

KeyAction digit(VKey key, InputState& input, TypingEngine& engine) {
  const std::string letters = input.buffer;
  const std::size_t index = input.page_start + (key - kDigit0) - 1;
  if (index >= input.candidates.size()) return KeyAction::not_handled();
  std::string word = input.candidates[index].word;
  input.reset();
  learn_choice(engine, letters, word);
  return KeyAction::commit(std::move(word));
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
  if (key > kDigit0 && key <= kDigit9 && typing) return digit(key, input, engine);
  return KeyAction::not_handled();
}

}  // namespace tarnel::keys
