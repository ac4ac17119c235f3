/*
 * Checks that the JSON writer prints records with their keys sorted, escapes strings, and writes
 * numbers in their shortest round-trip form, as the expected strings below pin down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/json_writer.h"

using namespace tarnel;

// Keys come out in byte order, not in field order: a Candidate with word "你好" and weight 100000
// prints "weight" before "word".
TEST(JsonWriter, RecordsListKeysInByteOrder) {
  EXPECT_EQ(to_json(std::vector<Candidate>{{"你好", 100000}}), R"([{"weight":100000,"word":"你好"}])");
  EXPECT_EQ(to_json(std::vector<UserWord>{{"nihao", "你好", 5, 7}}),
            R"([{"key":"nihao","seq":7,"value":"你好","weight":5}])");
  EXPECT_EQ(to_json(std::vector<DictEntry>{{"ni", "你", -3, "phrase"}}),
            R"([{"key":"ni","source":"phrase","value":"你","weight":-3}])");
  EXPECT_EQ(to_json(std::vector<ListEntry>{{"坏", "why"}}), R"([{"reason":"why","value":"坏"}])");
  EXPECT_EQ(to_json(std::vector<SentenceResult>{{"我是", -12.25, 2}}),
            R"([{"nwords":2,"score":-12.25,"sentence":"我是"}])");
  EXPECT_EQ(to_json(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(to_json(std::vector<Candidate>{}), "[]");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControls) {
  std::string out;
  append_json_string(out, "a\"b\\c\td\n\x01\x1f\x7f中");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\td\\n\\u0001\\u001f\x7f中\"");
}

TEST(JsonWriter, NumbersInShortestRoundTripForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {3.0, "3.0"},     {-12.25, "-12.25"}, {0.0005, "0.0005"},   {1e-7, "1e-7"},
      {1.5e20, "1.5e20"}, {0.1, "0.1"},     {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {-0.0, "-0.0"},   {0.0, "0.0"},       {123.456, "123.456"}, {1.0 / 3, "0.3333333333333333"},
      {std::numeric_limits<double>::infinity(), "null"},          {std::nan(""), "null"},
  };
  // Whole numbers keep ".0" up to 1e15, and 1e16 switches to exponent form with no "+" or padding;
  // infinity and NaN print as null.
  for (const Case& c : cases) {
    std::string out;
    append_json_number(out, c.v);
    EXPECT_EQ(out, c.text);
  }
}
