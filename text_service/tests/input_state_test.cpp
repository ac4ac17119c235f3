/*
 * Tests InputState, the typed-letter buffer: which keys it takes, when a syllable break is
 * allowed, how backspace and a new candidate list reset paging and the raw flag, and how pages of
 * a given size walk the candidates. It also checks that copies of a SharedCell share one
 * InputState, and that the value outlives any one holder.
 */
#include "state/input_state.h"

#include <gtest/gtest.h>

#include "state/cell.h"

namespace tarnel {
namespace {

std::vector<Candidate> numbered(int n) {
  std::vector<Candidate> v;
  // Words run "w0" to "w(n-1)" with a falling score, so a page's contents can be checked by word.
  for (int i = 0; i < n; ++i) v.push_back({"w" + std::to_string(i), 100 - i});
  return v;
}

TEST(InputState, LettersOnlyLowerCaseAscii) {
  InputState s;
  EXPECT_FALSE(s.backspace());
  // Only 'a' to 'z' are taken; '{', which follows 'z' in ASCII, is refused along with upper case,
  // digits, space and NUL.
  for (char c : {'A', '1', ' ', '\0', '{'}) EXPECT_FALSE(s.push_letter(c)) << int(c);
  EXPECT_TRUE(s.buffer.empty());
  EXPECT_TRUE(s.push_letter('n'));
  EXPECT_TRUE(s.push_letter('z'));
  EXPECT_EQ(s.buffer, "nz");
}

TEST(InputState, SyllableBreakOnlyAfterALetter) {
  InputState s;
  EXPECT_FALSE(s.push_break());
  s.push_letter('x');
  EXPECT_TRUE(s.push_break());
  // A second break in a row is refused, so two breaks never stand side by side.
  EXPECT_FALSE(s.push_break());
  s.push_letter('a');
  EXPECT_EQ(s.buffer, "x'a");
}

TEST(InputState, BackspaceDropsCandidatesAndRawFlagWithLastLetter) {
  InputState s;
  s.push_letter('x');
  s.push_letter('q');
  s.raw_input = true;
  s.set_candidates(numbered(12));
  s.page_down(5);
  // Removing a letter clears the candidates and the paging, but raw_input stays until the buffer
  // is empty.
  EXPECT_TRUE(s.backspace());
  EXPECT_EQ(s.buffer, "x");
  EXPECT_TRUE(s.candidates.empty());
  EXPECT_EQ(s.page_start, 0u);
  EXPECT_TRUE(s.raw_input);
  EXPECT_TRUE(s.backspace());
  EXPECT_FALSE(s.raw_input);
}

TEST(InputState, SetCandidatesReturnsToFirstPageKeepingRawFlag) {
  InputState s;
  s.push_letter('a');
  s.raw_input = true;
  s.set_candidates(numbered(12));
  ASSERT_TRUE(s.page_down(5));
  s.set_candidates(numbered(3));
  EXPECT_EQ(s.page_start, 0u);
  EXPECT_EQ(s.page, 0u);
  EXPECT_TRUE(s.raw_input);
}

TEST(InputState, PagingWalksTwelveCandidatesByFive) {
  InputState s;
  s.set_candidates(numbered(12));
  std::vector<std::size_t> starts;
  while (s.page_down(5)) starts.push_back(s.page_start);
  EXPECT_EQ(starts, (std::vector<std::size_t>{5, 10}));
  EXPECT_EQ(s.page, 2u);
  auto last = s.page_slice(5);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].word, "w10");
  EXPECT_EQ(last[1].word, "w11");
  starts.clear();
  while (s.page_up(5)) starts.push_back(s.page_start);
  EXPECT_EQ(starts, (std::vector<std::size_t>{5, 0}));
}

TEST(InputState, PageUpFromAnOffsetSmallerThanThePageGoesToZero) {
  InputState s;
  s.set_candidates(numbered(12));
  ASSERT_TRUE(s.page_down(3));
  // From offset 3 a page of 5 cannot go back in full, so page_up stops at 0 and still reports a
  // move.
  EXPECT_TRUE(s.page_up(5));
  EXPECT_EQ(s.page_start, 0u);
  EXPECT_TRUE(s.page_slice(5).size() == 5);
  s.reset();
  EXPECT_TRUE(s.page_slice(5).empty());
  EXPECT_FALSE(s.page_down(5));
}

TEST(Cell, HoldersShareOneValue) {
  SharedCell<InputState> cell = make_cell<InputState>();
  SharedCell<InputState> other = cell;
  cell->lock()->push_letter('a');
  EXPECT_EQ(other->lock()->buffer, "a");
  cell.reset();
  // After cell.reset() the other holder still reads the value, through get() without a lock.
  EXPECT_EQ(other->get().buffer, "a");
}

}  // namespace
}  // namespace tarnel
