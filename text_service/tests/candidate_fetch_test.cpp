#include "keystroke/candidate_fetch.h"

#include <gtest/gtest.h>

#include "fake_typing_engine.h"

namespace tarnel::keys {
namespace {

TEST(ParseCandidates, ReadableReplies) {
  EXPECT_EQ(parse_candidates("[]"), std::vector<Candidate>{});
  EXPECT_EQ(parse_candidates(" \r\n\t[ ] \n"), std::vector<Candidate>{});
  EXPECT_EQ(parse_candidates(R"([{"weight":5,"word":"你好"},{"word":"拟好","weight":-3,"x":1}])"),
            (std::vector<Candidate>{{"你好", 5}, {"拟好", -3}}));
  EXPECT_EQ(parse_candidates(R"([{"weight":9223372036854775807,"word":"a"}])"),
            (std::vector<Candidate>{{"a", INT64_MAX}}));
  // Members other than word and weight are ignored, however often they appear
  // and whatever they hold.
  for (const char* text : {R"([{"word":"a","weight":1,"x":1,"x":2}])",
                           R"([{"x":{"word":1,"word":2},"word":"a","weight":1}])",
                           R"([{"word":"a","x":[{"weight":1,"weight":2}],"weight":1}])"})
    EXPECT_EQ(parse_candidates(text), (std::vector<Candidate>{{"a", 1}})) << text;
}

TEST(ParseCandidates, UnreadableRepliesGiveNone) {
  const char* bad[] = {
      R"([{"word":"a","weight":1},{"word":"b"}])",       // a missing weight spoils all
      R"([{"word":"a","weight":1.5}])",                  // not an integer
      R"([{"word":"a","weight":9223372036854775808}])",  // beyond int64
      R"([{"word":"a","weight":"1"}])",
      R"([{"word":1,"weight":1}])",
      R"([{"word":"a","word":"b","weight":1}])",  // repeated member
      R"([{"word":"a","weight":1,"weight":2}])",
      R"([{"word":"a","weight":1}] x)",           // trailing text
      R"({"word":"a","weight":1})",
      R"([1])",
      "",
      "[",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_candidates(text).has_value()) << text;
}

TEST(FetchCandidates, RawLettersBecomeTheOnlyCandidate) {
  testing::FakeTypingEngine engine;
  engine.numbered("xq", 3);
  engine.classes["xq"] = kClassifyRawLetters;
  FetchResult r = fetch_candidates("xq", engine);
  EXPECT_TRUE(r.raw_input);
  EXPECT_EQ(r.candidates, (std::vector<Candidate>{{"xq", 0}}));
  EXPECT_EQ(engine.queries, std::vector<std::string>{"xq"});  // queried all the same
}

TEST(FetchCandidates, FailuresGiveEmptyLists) {
  testing::FakeTypingEngine engine;
  engine.numbered("ni", 2);
  testing::FakeTypingEngine unloaded = engine;
  unloaded.loaded = false;
  EXPECT_EQ(fetch_candidates("ni", engine).candidates.size(), 2u);
  EXPECT_TRUE(fetch_candidates("ni", unloaded).candidates.empty());
  EXPECT_TRUE(fetch_candidates(std::string("n\0i", 3), engine).candidates.empty());
  engine.replies["ba"] = "[{\"word\":\"x\"}]";
  EXPECT_TRUE(fetch_candidates("ba", engine).candidates.empty());
  // Invalid UTF-8 in a word is repaired, not a reason to drop the reply.
  engine.replies["ma"] = "[{\"weight\":1,\"word\":\"\xff\"}]";
  EXPECT_EQ(fetch_candidates("ma", engine).candidates,
            (std::vector<Candidate>{{"\xEF\xBF\xBD", 1}}));
}

}  // namespace
}  // namespace tarnel::keys
