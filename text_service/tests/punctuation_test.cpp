/*
 * Checks the punctuation mapper against a table of key, shift and punctuation-mode rows, where a
 * null expectation means no text may be returned. Also checks that the double-quote helper flips
 * its flag on every call, so opening and closing quotes alternate.
 */
#include "keystroke/punctuation.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel::keys {
namespace {

struct PunctCase {
  VKey key;
  bool shift;
  bool chinese_punct;
  const char* expected;  // nullptr: no text
};

TEST(MapPunctuation, TableRows) {
  // Several keys appear in both modes. A key may give full-width text in one mode and ASCII in the
  // other, or the same ASCII in both, as the 187 rows show. The last three rows must yield nothing
  // even with shift or Chinese punctuation on.
  const PunctCase cases[] = {
      {190, false, true, "。"},  {190, true, true, "》"},    {54, true, true, "……"},
      {189, true, true, "——"},   {52, true, true, "￥"},     {190, false, false, "."},
      {54, true, false, "^"},    {187, false, true, "="},    {187, true, true, "+"},
      {187, false, false, "="},  {187, true, false, "+"},    {219, true, true, "{"},
      {219, false, true, "【"},  {188, false, true, "，"},   {188, true, true, "《"},
      {188, false, false, ","},  {188, true, false, "<"},    {222, false, true, "‘"},
      {49, true, true, "！"},    {49, true, false, "!"},     {49, false, true, "1"},
      {192, false, true, "·"},   {192, true, false, "~"},    {220, false, true, "、"},
      {220, true, false, "|"},   {186, true, true, "："},    {223, false, true, nullptr},
      {47, true, true, nullptr}, {65, false, true, nullptr},
  };
  for (const PunctCase& c : cases) {
    auto text = map_punctuation(c.key, c.shift, c.chinese_punct);
    SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift << " cn " << c.chinese_punct);
    if (c.expected == nullptr) {
      EXPECT_FALSE(text.has_value());
    } else {
      // ASSERT rather than EXPECT, so that *text is never dereferenced when the mapper returned
      // nothing.
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(std::string(*text), c.expected);
    }
  }
}

TEST(MapPunctuation, DoubleQuotesAlternate) {
  // Starting from true, three calls give open, close, open. The flag flips on each call, so it
  // ends false.
  bool open = true;
  EXPECT_EQ(next_double_quote(open), "“");
  EXPECT_EQ(next_double_quote(open), "”");
  EXPECT_EQ(next_double_quote(open), "“");
  EXPECT_FALSE(open);
}

}  // namespace
}  // namespace tarnel::keys
