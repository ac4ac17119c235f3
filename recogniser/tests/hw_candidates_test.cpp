// Labels, softmax and the choice of the best classes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inference/candidates.h"

using namespace tarnel::hw;

TEST(Labels, FirstFieldTrimmedBlankLinesTakeNoClass) {
  // Only the first tab-separated field is kept, then trimmed. A line that is empty after trimming,
  // such as " \tx", takes no class.
  EXPECT_EQ(parse_labels("你\tni3\n\n好\n  \n \tx\n"), (std::vector<std::string>{"你", "好"}));
  // Inner spaces stay. A trailing "\r" and U+3000 are trimmed, and a last line without "\n" still
  // counts.
  EXPECT_EQ(parse_labels("ab cd\tx\r\n\u3000字\u3000\r\nlast"), (std::vector<std::string>{"ab cd", "字", "last"}));
  // A byte-order mark is not white space: it stays part of the first label.
  EXPECT_EQ(parse_labels("\xEF\xBB\xBF一\n"), (std::vector<std::string>{"\xEF\xBB\xBF一"}));
  EXPECT_TRUE(parse_labels("").empty());
}

TEST(TopK, ByProbabilityEarlierClassFirstAmongEquals) {
  const float scores[] = {1, 3, 3, 2};
  const auto p = softmax(scores, 4);
  // Classes 1 and 2 tie at 3, and the lower index comes first.
  EXPECT_EQ(select_top_k(p, 2), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(select_top_k(p, 3), (std::vector<int32_t>{1, 2, 3}));
  // A limit of 10 with 4 classes gives 4 slots, so every class is listed.
  EXPECT_EQ(select_top_k(p, candidate_slots(10, 4)), (std::vector<int32_t>{1, 2, 3, 0}));
  float sum = 0;
  for (float v : p) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-6);
}

TEST(TopK, NanScoresArePassedOver) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float all_nan[] = {nan, nan, nan};
  EXPECT_TRUE(select_top_k(softmax(all_nan, 3), 3).empty());
  const float some_nan[] = {nan, 2, 5};
  // The NaN class is dropped, and the rest are ordered by score (5, then 2).
  EXPECT_EQ(select_top_k(softmax(some_nan, 3), 3), (std::vector<int32_t>{2, 1}));
}

TEST(TopK, SlotsAreBoundedByTheClasses) {
  // A limit of 0 still yields one slot, and zero classes yield none.
  EXPECT_EQ(candidate_slots(0, 3500), 1u);
  EXPECT_EQ(candidate_slots(8, 3500), 8u);
  EXPECT_EQ(candidate_slots(UINT64_MAX, 3500), 3500u);  // no huge reservation
  EXPECT_EQ(candidate_slots(5, 0), 0u);
}

TEST(TopK, ClassesWithoutLabelAreSkipped) {
  // Indices outside the label list, here 2 and -1, are left out.
  EXPECT_EQ(label_classes({2, 0, -1, 1}, {"a", "b"}), (std::vector<std::string>{"a", "b"}));
}
