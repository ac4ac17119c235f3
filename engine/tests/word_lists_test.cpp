// Black and white lists in the user database and the dictionary, and the
// list filter the queries apply.
#include <gtest/gtest.h>

#include <memory>

#include "db/word_lists.h"
#include "engine/list_filter.h"
#include "engine/operations.h"
#include "tarnel_ime.h"
#include "engine_fixture.h"

using namespace tarnel;
using namespace tarnel::test;

namespace {

using Fixture = OpenedEngine;

// Each entry appears as "value:reason", in the order list_entries returns them; a NULL reason
// shows as nothing after the colon.
std::vector<std::string> entries(Engine& e, WordList list) {
  std::vector<std::string> out;
  for (const auto& entry : list_entries(e.db, list)) out.push_back(entry.value + ":" + entry.reason);
  return out;
}

// A failed result records its error text and yields -1, so the comparison that follows fails too
// instead of reading a value that is not there.
int64_t value_of(const Result<int64_t>& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : -1;
}

}  // namespace

// Adding a value already on a list answers 0 and keeps the first reason. Each list is checked in
// turn.
TEST(WordLists, AddingTwiceKeepsTheFirstReason) {
  Fixture f;
  for (WordList list : {WordList::Black, WordList::White}) {
    EXPECT_EQ(value_of(add_list_entry(f.e().db, list, "好", "first")), 1);
    EXPECT_EQ(value_of(add_list_entry(f.e().db, list, "好", "second")), 0);
    EXPECT_EQ(entries(f.e(), list), std::vector<std::string>{"好:first"});
  }
  // Each list has its own table.
  EXPECT_EQ(query_column(f.user_db(), "SELECT value FROM word_whitelist"), std::vector<std::string>{"好"});
  // Removal answers the number of user rows removed, and the black list's copy of the same value
  // stays.
  EXPECT_EQ(value_of(remove_list_entry(f.e().db, WordList::White, "好")), 1);
  EXPECT_EQ(entries(f.e(), WordList::White), std::vector<std::string>{});
  EXPECT_EQ(entries(f.e(), WordList::Black), std::vector<std::string>{"好:first"});
}

// The entry reads merge the user database and the dictionary. User entries come first, and a user
// entry hides the dictionary entry for the same value. A value that is not valid UTF-8 shows as
// empty in the entries and is missing from the set.
TEST(WordLists, BothDatabasesFormTheListAndTheUserEntryWins) {
  Fixture f;
  exec_sql(f.dict(),
           "INSERT INTO word_blacklist (value, reason) VALUES ('坏', 'dict');"
           "INSERT INTO word_blacklist (value, reason) VALUES ('双', 'dict');"
           "INSERT INTO word_blacklist (value, reason) VALUES ('空', NULL);"
           // Bytes that are no UTF-8 are no text: they never reach the JSON.
           "INSERT INTO word_blacklist (value, reason) VALUES ('糟', CAST(X'FF' AS TEXT));");
  exec_sql(f.user_db(), "INSERT INTO word_blacklist (value, reason) VALUES (CAST(X'FE' AS TEXT), 'user')");
  // 双 is already in the dictionary, so only the user's reason is expected for it.
  add_list_entry(f.e().db, WordList::Black, "双", "user");
  add_list_entry(f.e().db, WordList::Black, "新", "user");
  EXPECT_EQ(entries(f.e(), WordList::Black),
            (std::vector<std::string>{":user", "双:user", "新:user", "坏:dict", "空:", "糟:"}));
  // The set holds values only, with one copy of 双 and no entry for the user database's invalid
  // value.
  EXPECT_EQ(load_list_set(f.e().db, WordList::Black), (WordSet{"双", "新", "坏", "空", "糟"}));
  EXPECT_TRUE(is_blacklisted(f.e().db, "坏"));
  EXPECT_TRUE(is_blacklisted(f.e().db, "新"));
  EXPECT_FALSE(is_blacklisted(f.e().db, "好"));

  // A dictionary-only entry: the user database had none (0), yet the writable
  // dictionary loses it too.
  EXPECT_EQ(value_of(remove_list_entry(f.e().db, WordList::Black, "坏")), 0);
  EXPECT_FALSE(is_blacklisted(f.e().db, "坏"));
  // A value on neither list answers 0 rather than an error.
  EXPECT_EQ(value_of(remove_list_entry(f.e().db, WordList::Black, "nowhere")), 0);
}

// With no user database, both adding and removing fail with kNoUserDbMessage, and reads still show
// the dictionary's entries.
TEST(WordLists, WithoutAUserDatabaseOnlyTheDictionaryIsReadAndWritesFail) {
  Fixture f;
  exec_sql(f.dict(), "INSERT INTO word_whitelist (value, reason) VALUES ('钉', 'dict')");
  f.e().db.user_db.reset();
  const auto added = add_list_entry(f.e().db, WordList::Black, "好", "r");
  EXPECT_FALSE(added.ok());
  EXPECT_EQ(added.error(), kNoUserDbMessage);
  const auto removed = remove_list_entry(f.e().db, WordList::White, "钉");
  EXPECT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), kNoUserDbMessage);
  EXPECT_EQ(entries(f.e(), WordList::White), std::vector<std::string>{"钉:dict"});

  // A dictionary without list tables adds nothing to the reads.
  exec_sql(f.dict(), "DROP TABLE word_blacklist; DROP TABLE word_whitelist;");
  EXPECT_TRUE(list_entries(f.e().db, WordList::White).empty());
  EXPECT_TRUE(load_list_set(f.e().db, WordList::Black).empty());
  EXPECT_FALSE(is_blacklisted(f.e().db, "好"));
}

// Black entries are dropped even when they are also white (双). Surviving white words gain
// 10,000,000, so 白 goes from 500 to 10'000'500. Matching is exact, so 白色 is unchanged, and a white
// word absent from the pool (不在) is not added.
TEST(ListFilter, DropsBlackBoostsWhiteAndAddsNothing) {
  Fixture f;
  add_list_entry(f.e().db, WordList::Black, "黑", "");
  add_list_entry(f.e().db, WordList::Black, "双", "");
  add_list_entry(f.e().db, WordList::White, "双", "");
  add_list_entry(f.e().db, WordList::White, "白", "");
  add_list_entry(f.e().db, WordList::White, "不在", "");
  const Pool out = filter_by_lists(read_word_lists(f.e()), Pool{{"黑", 9}, {"双", 9}, {"白", 500}, {"白色", 7}});
  EXPECT_EQ(out, (Pool{{"白", 10'000'500}, {"白色", 7}}));
}

// Through the C interface, add and remove answer a count and reads answer a JSON array of objects
// with reason and value. A null reason answers 0 and stores nothing, since the later add with "不要"
// still answers 1 and that reason is the one shown.
TEST(WordLists, CInterfaceCountsAndMessagesAsJson) {
  TempDir dir;
  ScopedEnv data{"TARNEL_IME_DATA", nullptr};
  write_fixture_dict(dir.path() / "ciku.db", {{{"nihao", "你好", 10}}, {}, {}, {}});
  testing::internal::CaptureStderr();
  // Loading writes to stderr, which is captured and thrown away to keep the test output clean.
  TarnelEngine* h = tarnel_ime_load(dir.str("ciku.db").c_str(), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tarnel_ime_add_blacklist(h, "你好", nullptr), 0);
  EXPECT_EQ(tarnel_ime_add_blacklist(h, "你好", "不要"), 1);
  EXPECT_EQ(tarnel_ime_add_blacklist(h, "你好", "again"), 0);
  EXPECT_EQ(tarnel_ime_add_whitelist(h, "您好", "要"), 1);
  char* black = tarnel_ime_get_blacklist(h);
  char* white = tarnel_ime_get_whitelist(h);
  EXPECT_STREQ(black, R"([{"reason":"不要","value":"你好"}])");
  EXPECT_STREQ(white, R"([{"reason":"要","value":"您好"}])");
  // Strings returned by the get functions are released through tarnel_ime_free_string.
  tarnel_ime_free_string(black);
  tarnel_ime_free_string(white);
  EXPECT_EQ(tarnel_ime_remove_blacklist(h, "你好"), 1);
  EXPECT_EQ(tarnel_ime_remove_whitelist(h, "没有"), 0);
  tarnel_ime_free(h);
}
