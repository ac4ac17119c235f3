// The composition state of one text service: typed letters, candidates, page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnel {

struct Candidate {
  std::string word;
  std::int64_t weight = 0;
  bool operator==(const Candidate&) const = default;
};

// What the earlier choices of one composition committed while letters were
// left composing: the letters they took (breaks included) and their words.
struct ChosenSoFar {
  std::string letters;
  std::string text;
  std::size_t choices = 0;
  bool learned = true;  // every choice was learned
};

// A key typed after letters that wait for the engine (Space, a digit,
// punctuation, and whatever follows them), kept to be applied in order.
struct KeptKey {
  std::uint16_t key = 0;  // virtual-key code
  bool shift = false;
  bool operator==(const KeptKey&) const = default;
};

// Invariants: page_start < candidates.size() whenever there are candidates and 0
// otherwise; selected is 0; raw_input is false whenever buffer is empty;
// chosen is empty whenever buffer is; kept is empty unless awaiting_engine.
struct InputState {
  std::string buffer;                // typed letters 'a'..'z' and syllable breaks '\''
  std::vector<Candidate> candidates; // best first, as the engine returned them
  std::size_t selected = 0;          // highlight within the page (nothing moves it)
  std::size_t page = 0;              // page_start / page size
  std::size_t page_start = 0;        // index of the first candidate of the page
  bool raw_input = false;            // buffer classified as letters that are not pinyin
  bool awaiting_engine = false;      // buffer typed while the engine loaded: no candidates asked yet
  std::vector<KeptKey> kept;         // keys typed after buffer while awaiting_engine, in order
  ChosenSoFar chosen;                // the composition's choices before the letters in buffer

  // Appends 'a'..'z'; anything else is ignored. Whether it was appended.
  bool push_letter(char c);
  // Appends a syllable break after a letter; whether it was appended.
  bool push_break();
  // Removes the last letter and drops the candidates (and what was chosen
  // before, with the last letter). Whether one was removed.
  bool backspace();
  // Replaces the candidates and returns to the first page; raw_input is kept.
  void set_candidates(std::vector<Candidate> list);
  // Back to empty; storage is kept for reuse.
  void reset();

  // Paging with page size n (read by the caller for each step).
  std::span<const Candidate> page_slice(std::size_t n) const;
  bool page_up(std::size_t n);
  bool page_down(std::size_t n);
};

}  // namespace tarnel
