// The key events that type an item: a down and an up per UTF-16 unit, in order.
#include <gtest/gtest.h>

#include <string>

#include "common/unicode_keys.h"

namespace tarnel {
namespace {

// Walks the events in pairs. Each even index must be a key-down, and each odd index a key-up
// repeating the unit just before it. The returned string collects the units of the downs, so
// comparing it with the expected UTF-16 text checks both order and pairing.
std::u16string downs(const std::vector<UnicodeKeyEvent>& events) {
  std::u16string out;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].key_up, i % 2 == 1) << i;
    if (i % 2 == 1) {
      EXPECT_EQ(events[i].unit, events[i - 1].unit) << i;
    } else {
      out.push_back(events[i].unit);
    }
  }
  return out;
}

TEST(UnicodeKeys, EveryUtf16UnitIsPressedAndReleasedInOrder) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string units;
  } cases[] = {
      {"one BMP symbol", "\u2190", u"\u2190"},
      {"surrogate pair", "\U0001F600", u"\xD83D\xDE00"},
      {"rainbow flag sequence", "\U0001F3F3\uFE0F\u200D\U0001F308", u"\xD83C\xDFF3\xFE0F\x200D\xD83C\xDF08"},
      {"pirate flag sequence", "\U0001F3F4\u200D\u2620\uFE0F", u"\xD83C\xDFF4\x200D\x2620\xFE0F"},
      {"invalid UTF-8 is typed as U+FFFD", "a\xFF", u"a\xFFFD"},
  };
  for (const Case& c : cases) {
    const auto events = unicode_key_events(c.utf8);
    // There are two events per unit, so the single emoji code point yields four.
    EXPECT_EQ(events.size(), c.units.size() * 2) << c.what;
    EXPECT_EQ(downs(events), c.units) << c.what;
  }
  // Empty input produces no events.
  EXPECT_TRUE(unicode_key_events("").empty());
}

}  // namespace
}  // namespace tarnel
