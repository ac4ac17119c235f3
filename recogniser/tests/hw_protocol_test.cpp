// Request parsing and reply lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "protocol/hw_request.h"

using namespace tarnel::hw;

TEST(ParseRequest, AcceptedForms) {
  struct Case {
    const char* line;
    size_t strokes;
    uint64_t limit;
  };
  // Absent members take defaults: no strokes and a limit of 10. The array form is [strokes,
  // limit], and unknown members are ignored. Surrounding white space and "\r\n" are accepted, and
  // the limit reaches 2^64 - 1.
  const Case cases[] = {
      {R"({"strokes":[[[12,40],[13,41]]],"limit":8})", 1, 8},
      {R"({"limit":3})", 0, 3},
      {R"({})", 0, 10},
      {R"([])", 0, 10},
      {R"([[[[1,2]]],5])", 1, 5},
      {R"({"strokes":[[],[]]})", 2, 10},
      {R"({"extra":{"a":[1,2]},"strokes":[[[1,2]]],"x":null})", 1, 10},
      {" \t{\"limit\":0}\r\n ", 0, 0},
      {R"({"limit":18446744073709551615})", 0, 18446744073709551615ull},
  };
  for (const Case& c : cases) {
    auto r = parse_request(c.line);
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.error();
    EXPECT_EQ(r->strokes.size(), c.strokes) << c.line;
    EXPECT_EQ(r->limit, c.limit) << c.line;
  }
}

TEST(ParseRequest, Failures) {
  // A rejected line has a repeated member, a limit that is not a plain non-negative integer within
  // 64 bits, or a point that is not exactly two numbers. Other rejections are an array of more
  // than two elements, or anything but exactly one object or array.
  for (const char* line : {
           R"({"strokes":[[[1,2]]],"strokes":[]})",  // member twice
           R"({"limit":1,"limit":1})",
           R"({"strokes":[[[1,2,3]]]})",  // point of three
           R"({"strokes":[[[1]]]})",
           R"({"limit":-1})", R"({"limit":8.0})", R"({"limit":null})", R"({"limit":"8"})", R"({"limit":1e2})",
           R"({"limit":18446744073709551616})",  // beyond 2^64 - 1
           R"({"strokes":null})", R"({"strokes":[[["1",2]]]})", R"({"strokes":[[1,2]]})",
           R"([[],5,1])",  // third element
           R"({}{})", R"({} x)", R"(5)", R"("x")", R"({"strokes":[)",
       }) {
    EXPECT_FALSE(parse_request(line).ok()) << line;
  }
}

TEST(ParseRequest, NumbersBecomeSinglePrecision) {
  // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 16777216. 1e39 exceeds the
  // float maximum and becomes infinity.
  auto r = parse_request(R"({"strokes":[[[16777217,0.1],[1e39,-2.5e-1]]]})");
  ASSERT_TRUE(r.ok()) << r.error();
  const Stroke& s = r->strokes[0];
  EXPECT_EQ(s[0].x, 16777216.0f);  // nearest float
  EXPECT_EQ(s[0].y, 0.1f);
  EXPECT_TRUE(std::isinf(s[1].x));
  EXPECT_EQ(s[1].y, -0.25f);
}

TEST(Replies, CompactWithEscapesAndRawUtf8) {
  // Quotes, backslashes and newlines are escaped, and non-ASCII text stays as raw UTF-8.
  EXPECT_EQ(candidates_reply({"你", "a\"b\\c", "\n"}), "{\"candidates\":[\"你\",\"a\\\"b\\\\c\",\"\\n\"]}\n");
  EXPECT_EQ(candidates_reply({}), "{\"candidates\":[]}\n");
  // Each Windows path backslash is doubled.
  EXPECT_EQ(error_reply("model not found: C:\\m\\ochw.ort"), "{\"error\":\"model not found: C:\\\\m\\\\ochw.ort\"}\n");
}
