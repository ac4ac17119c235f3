// What every export has in common: bad input, ownership, the script-mode exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"

using namespace tarnel::test;

namespace {

// An engine on a two-row fixture dictionary.
struct Loaded : FixtureEngine {
  // The fixture holds only the keys "nihao" and "ni", so any other key finds nothing.
  Loaded() : FixtureEngine(FixtureDict{{{"nihao", "你好", 10}}, {{"ni", "你", 5}}, {}, {}}) {}
};

}  // namespace

// Both release functions must accept NULL and return; the test passes simply by not crashing.
TEST(CInterface, AbiVersionAndNullReleases) {
  EXPECT_EQ(tarnel_ime_abi_version(), 1);
  tarnel_ime_free_string(nullptr);
  tarnel_ime_free(nullptr);
}

// Each export answers its own fixed value for NULL text and for invalid UTF-8 (0xFF never occurs
// in UTF-8): "<null>", "[]" or "" for the string exports, and 0 for the integer ones.
TEST(CInterface, BadInputGetsTheFixedAnswer) {
  Loaded e;
  ASSERT_NE(e.h, nullptr);
  const char* bad_utf8 = "\xFF\xFE";
  for (const char* text : {static_cast<const char*>(nullptr), bad_utf8}) {
    EXPECT_EQ(take(tarnel_ime_query(e.h, text)), "<null>");
    EXPECT_EQ(take(tarnel_ime_query_wubi(e.h, text)), "<null>");
    EXPECT_EQ(take(tarnel_ime_query_t9(e.h, text)), "[]");
    EXPECT_EQ(take(tarnel_ime_decode(e.h, text, 3)), "[]");
    EXPECT_EQ(take(tarnel_ime_sentences(e.h, text, 3, 1)), "[]");
    EXPECT_EQ(take(tarnel_ime_dict_search(e.h, text)), "[]");
    EXPECT_EQ(take(tarnel_ime_smart_sentence(e.h, text)), "<null>");
    EXPECT_EQ(take(tarnel_ime_smart_sentence_min(e.h, text, 2)), "");
    EXPECT_EQ(take(tarnel_ime_pinyin_for(e.h, text)), "<null>");
    EXPECT_EQ(take(tarnel_ime_to_trad(e.h, text)), "");
    EXPECT_EQ(take(tarnel_ime_to_script(e.h, text)), "");
    // Here the key is valid and only the word is bad, so the rejection comes from the word alone.
    EXPECT_EQ(tarnel_ime_user_add(e.h, "nihao", text), 0);
    EXPECT_EQ(tarnel_ime_add_blacklist(e.h, "你好", text), 0);
    EXPECT_EQ(tarnel_ime_classify(e.h, text), 0);
    EXPECT_EQ(tarnel_ime_dict_count(e.h, text), 0);
    EXPECT_EQ(tarnel_ime_main_upsert(e.h, text, "x", 1), 0);
  }
  // A NULL handle.
  EXPECT_EQ(take(tarnel_ime_query(nullptr, "ni")), "<null>");
  EXPECT_EQ(take(tarnel_ime_query_t9(nullptr, "64")), "[]");
  EXPECT_EQ(take(tarnel_ime_user_list(nullptr)), "[]");
  EXPECT_EQ(take(tarnel_ime_get_blacklist(nullptr)), "[]");
  EXPECT_EQ(take(tarnel_ime_get_whitelist(nullptr)), "[]");
  // With a NULL handle, to_trad gives back its input unchanged, whereas bad text on a real handle
  // gives "".
  EXPECT_EQ(take(tarnel_ime_to_trad(nullptr, "发")), "发");
  EXPECT_EQ(take(tarnel_ime_punct(nullptr, ',', 0)), "<null>");
  EXPECT_EQ(tarnel_ime_user_clear(nullptr), 0);
  EXPECT_EQ(tarnel_ime_store_held(nullptr, 100), 0);
  EXPECT_EQ(tarnel_ime_script(nullptr), 0);
  EXPECT_EQ(tarnel_ime_cycle_script(nullptr), 0);
  tarnel_ime_learn(nullptr, "ni", "你");
  tarnel_ime_punct_reset(nullptr);
  tarnel_ime_set_script(nullptr, 1);
}

// 0xD800 is a UTF-16 surrogate and 0x110000 lies past U+10FFFF, so neither is a Unicode scalar
// value.
TEST(CInterface, PunctRejectsNonScalarCodePoints) {
  Loaded e;
  EXPECT_EQ(take(tarnel_ime_punct(e.h, 0xD800, 0)), "<null>");
  EXPECT_EQ(take(tarnel_ime_punct(e.h, 0x110000, 0)), "<null>");
}

// Two calls with the same input return distinct buffers, so each one must be freed on its own.
TEST(CInterface, EveryCallReturnsAFreshString) {
  Loaded e;
  char* a = tarnel_ime_query_t9(e.h, nullptr);
  char* b = tarnel_ime_query_t9(e.h, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  tarnel_ime_free_string(a);
  tarnel_ime_free_string(b);
}

// Trace: the script starts at 0; 7 is out of range and leaves it at 0; 2 is stored; set_trad(5)
// counts as on and gives script 1; set_trad(0) goes back to 0, so cycling yields 1, 2, 0, 1.
TEST(ScriptMode, ExportsStoreStepAndReport) {
  Loaded e;
  EXPECT_EQ(tarnel_ime_script(e.h), 0);
  tarnel_ime_set_script(e.h, 7);
  EXPECT_EQ(tarnel_ime_script(e.h), 0);
  tarnel_ime_set_script(e.h, 2);
  EXPECT_EQ(tarnel_ime_script(e.h), 2);
  EXPECT_EQ(tarnel_ime_trad_enabled(e.h), 0);
  tarnel_ime_set_trad(e.h, 5);
  EXPECT_EQ(tarnel_ime_script(e.h), 1);
  EXPECT_EQ(tarnel_ime_trad_enabled(e.h), 1);
  tarnel_ime_set_trad(e.h, 0);
  const int steps[] = {1, 2, 0, 1};
  for (int expected : steps) EXPECT_EQ(tarnel_ime_cycle_script(e.h), expected);
}

// A missing file, a NULL path and an invalid UTF-8 path each load no engine.
TEST(Load, MissingDictionaryGivesNull) {
  TempDir dir;
  EXPECT_EQ(tarnel_ime_load(dir.str("absent.db").c_str(), 0), nullptr);
  EXPECT_EQ(tarnel_ime_load(nullptr, 0), nullptr);
  EXPECT_EQ(tarnel_ime_load("\xFF", 0), nullptr);
}
