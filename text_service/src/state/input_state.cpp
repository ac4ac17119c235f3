/*
 * Edits one composition's InputState: every change to the candidate list or the letters returns
 * paging to the first page, and emptying the buffer through backspace falls back to reset so the
 * struct's invariants hold.
 */
#include "state/input_state.h"

#include <algorithm>

namespace tarnel {

bool InputState::push_letter(char c) {
  if (c < 'a' || c > 'z') return false;
  buffer.push_back(c);
  return true;
}

bool InputState::push_break() {
  // A break needs a letter before it and never doubles: after "ni'" another break is refused.
  if (buffer.empty() || buffer.back() == '\'') return false;
  buffer.push_back('\'');
  return true;
}

bool InputState::backspace() {
  if (buffer.empty()) return false;
  buffer.pop_back();
  candidates.clear();
  selected = page = page_start = 0;
  // Removing the last letter also clears chosen, kept and the flags through reset.
  if (buffer.empty()) reset();
  return true;
}

void InputState::set_candidates(std::vector<Candidate> list) {
  candidates = std::move(list);
  selected = page = page_start = 0;
}

void InputState::reset() {
  buffer.clear();
  candidates.clear();
  raw_input = false;
  awaiting_engine = false;
  kept.clear();
  selected = page = page_start = 0;
  chosen.letters.clear();
  chosen.text.clear();
  chosen.choices = 0;
  chosen.learned = true;
}

std::span<const Candidate> InputState::page_slice(std::size_t n) const {
  // With 12 candidates, page_start 10 and n 5, this returns candidates 10 and 11.
  if (page_start >= candidates.size()) return {};
  const std::size_t end = std::min(page_start + n, candidates.size());
  return std::span<const Candidate>(candidates).subspan(page_start, end - page_start);
}

bool InputState::page_up(std::size_t n) {
  if (page_start == 0 || n == 0) return false;
  // page_start 7 with n 5 goes to 0 rather than wrapping below zero.
  page_start = page_start < n ? 0 : page_start - n;
  page = page_start / n;
  selected = 0;
  return true;
}

bool InputState::page_down(std::size_t n) {
  // No page starts past the last candidate: with 10 candidates and n 5, page_start 5 cannot move.
  if (n == 0 || page_start + n >= candidates.size()) return false;
  page_start += n;
  page = page_start / n;
  selected = 0;
  return true;
}

}  // namespace tarnel
