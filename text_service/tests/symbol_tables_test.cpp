// The panel's catalogues: category names, counts and order, the runs' edges
// and gaps, and that every code point is assigned in the Unicode database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "panels/symbol_tables.h"

namespace tarnel {
namespace {

// Gives the code point of a one-code-point item and 0 for anything else, so a 0 in the checks
// marks an empty or multi-code-point item.
char32_t single(std::string_view item) {
  const auto cps = utf8_to_utf32(item);
  return cps.size() == 1 ? cps[0] : 0;
}

// Expected name and size of one category, with the code points of its first and last item.
struct Expected {
  const char* name;
  std::size_t count;
  char32_t first, last;
};

// First and last follow grid order, not numeric order, so the last can lie below the first, as
// with 0x214F after 0x2200 in 数学运算符.
constexpr Expected kSymbols[] = {
    {"箭头", 143, 0x2190, 0x2B0E},       {"几何图形", 96, 0x25A0, 0x25FF},
    {"杂项技术", 257, 0x2300, 0x2B55},   {"杂项符号", 256, 0x2600, 0x26FF},
    {"装饰符号", 192, 0x2700, 0x27BF},   {"数学运算符", 378, 0x2200, 0x214F},
    {"带圈/序号", 335, 0x2460, 0x32BF},  {"中日韩标点", 122, 0x3000, 0xFE6B},
    {"全角/半角", 49, 0xFF01, 0xFF65},   {"通用标点", 71, 0x2010, 0x205E},
    {"希腊/音标", 56, 0x391, 0x3C9},     {"拉丁扩展", 154, 0x100, 0x21B},
    {"注音符号", 65, 0x3105, 0x31B7},    {"国际音标", 17, 0x251, 0x2EB},
    {"平假名", 86, 0x3041, 0x3096},      {"片假名", 149, 0x30A1, 0xFF9D},
    {"西里尔字母", 66, 0x401, 0x451},    {"制表/方块", 160, 0x2500, 0x259F},
};

// Emoji categories can share items: 爱心 and 符号 both begin with U+2764.
constexpr Expected kEmoji[] = {
    {"笑脸", 48, 0x1F600, 0x1F632}, {"表情", 39, 0x1F97A, 0x1F925}, {"手势", 37, 0x1F44B, 0x1F9B6},
    {"爱心", 39, 0x2764, 0x1F396},  {"动物", 40, 0x1F436, 0x1F419}, {"食物", 39, 0x1F34E, 0x1F36C},
    {"交通", 40, 0x1F697, 0x1F6EB}, {"物品", 39, 0x231A, 0x1F4EE},  {"符号", 40, 0x2764, 0x1F3C8},
    {"天气", 41, 0x2600, 0x2728},
};

// Compares each category's name, size, first and last item, then the summed sizes with total. The
// size is asserted before front() and back() are read, and SCOPED_TRACE tags every failure with
// the category name.
template <std::size_t N, std::size_t M>
void expect_categories(const std::array<SymbolCategory, N>& table, const Expected (&expected)[M],
                       std::size_t total) {
  ASSERT_EQ(N, M);
  std::size_t sum = 0;
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(table[i].name, expected[i].name);
    ASSERT_EQ(table[i].items.size(), expected[i].count);
    EXPECT_EQ(single(table[i].items.front()), expected[i].first);
    EXPECT_EQ(single(table[i].items.back()), expected[i].last);
    sum += table[i].items.size();
  }
  EXPECT_EQ(sum, total);
}

TEST(SymbolTables, CategoriesInTableOrderWithTheirCounts) {
  // 18 symbol categories holding 2652 items and 10 emoji categories holding 402.
  expect_categories(SYMBOL_CATEGORIES, kSymbols, 2652);
  expect_categories(EMOJI_CATEGORIES, kEmoji, 402);
}

// Every symbol item must be one code point and none may repeat across categories; 2652 distinct
// code points equal the summed category sizes.
TEST(SymbolTables, SymbolsAreDistinctSingleCodePoints) {
  std::set<char32_t> seen;
  for (const SymbolCategory& c : SYMBOL_CATEGORIES) {
    for (std::string_view item : c.items) {
      const char32_t cp = single(item);
      ASSERT_NE(cp, 0u) << c.name << ": " << item;
      EXPECT_TRUE(seen.insert(cp).second) << std::hex << "U+" << static_cast<std::uint32_t>(cp);
    }
  }
  EXPECT_EQ(seen.size(), 2652u);
}

// Categories are runs of code points laid end to end, so an index can jump: in 数学运算符, item 255 is
// U+22FF and item 256 restarts at U+2070.
TEST(SymbolTables, GridOrderFollowsTheRunsNotCodePointOrder) {
  struct At {
    std::size_t category, index;
    char32_t cp;
  };
  const At cases[] = {
      {5, 255, 0x22FF}, {5, 256, 0x2070}, {5, 257, 0x2071}, {5, 258, 0x2074}, {5, 298, 0x2100},
      {6, 159, 0x24FF}, {6, 160, 0x2153}, {0, 111, 0x21FF}, {0, 112, 0x27F0}, {15, 90, 0x30FD},
  };
  for (const At& at : cases) {
    EXPECT_EQ(single(SYMBOL_CATEGORIES[at.category].items[at.index]), at.cp)
        << SYMBOL_CATEGORIES[at.category].name << " #" << at.index;
  }
  // Gaps between runs are not items.
  std::set<char32_t> all;
  for (const SymbolCategory& c : SYMBOL_CATEGORIES)
    for (std::string_view item : c.items) all.insert(single(item));
  // These code points fall between runs, so no symbol category may hold them.
  for (char32_t gap : {0x2072, 0x2073, 0x208F, 0x3232, 0x3239, 0xFE53, 0xFE67, 0x03A2, 0x0128, 0x0129, 0x013B}) {
    EXPECT_EQ(all.count(gap), 0u) << std::hex << static_cast<std::uint32_t>(gap);
  }
}

// Only items 7 and 8 of category 8 span several code points, and U+FE0F may occur only inside
// those two.
TEST(SymbolTables, EmojiAreSingleCodePointsExceptTheTwoFlagSequences) {
  for (std::size_t c = 0; c < EMOJI_CATEGORIES.size(); ++c) {
    for (std::size_t i = 0; i < EMOJI_CATEGORIES[c].items.size(); ++i) {
      const auto cps = utf8_to_utf32(EMOJI_CATEGORIES[c].items[i]);
      const bool sequence = c == 8 && (i == 7 || i == 8);
      EXPECT_EQ(cps.size() == 1, !sequence) << EMOJI_CATEGORIES[c].name << " #" << i;
      for (char32_t cp : cps) EXPECT_FALSE(cp == 0xFE0F && !sequence);
    }
  }
  const auto& flags = EMOJI_CATEGORIES[8].items;
  EXPECT_EQ(utf8_to_utf32(flags[7]), U"\U0001F3F3\uFE0F\u200D\U0001F308");
  EXPECT_EQ(utf8_to_utf32(flags[8]), U"\U0001F3F4\u200D\u2620\uFE0F");
  // Repeats are part of the catalogue.
  EXPECT_EQ(flags[1], flags[3]);
  EXPECT_EQ(single(flags[1]), 0x1F6A9u);
  EXPECT_EQ(EMOJI_CATEGORIES[3].items[0], flags[0]);  // U+2764 in both
  const auto& faces = EMOJI_CATEGORIES[0].items;
  const auto& expressions = EMOJI_CATEGORIES[1].items;
  // Each of these four code points must appear in both 笑脸 and 表情.
  for (char32_t cp : {0x1F613, 0x1F623, 0x1F625, 0x1F62B}) {
    auto has = [cp](std::span<const std::string_view> items) {
      return std::any_of(items.begin(), items.end(), [cp](std::string_view s) { return single(s) == cp; });
    };
    EXPECT_TRUE(has(faces) && has(expressions)) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

// Code points the Unicode database assigns: named ones, and the ranges that
// First/Last lines give.
struct Assigned {
  // Code points listed on lines of their own.
  std::set<char32_t> named;
  // Inclusive ranges taken from First/Last line pairs.
  std::vector<std::pair<char32_t, char32_t>> ranges;
  bool contains(char32_t cp) const {
    return named.count(cp) > 0 ||
           std::any_of(ranges.begin(), ranges.end(), [cp](auto r) { return r.first <= cp && cp <= r.second; });
  }
};

// The first field of a line is a hex code point and the second its name. A name ending ", First>"
// records the start, and the next ", Last>" line closes the inclusive range; any other line adds
// one code point. A file that cannot be opened gives an empty result.
Assigned read_unicode_data(const std::string& path) {
  Assigned out;
  std::ifstream in(path);
  std::string line;
  char32_t range_start = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string cp_text, name;
    std::getline(fields, cp_text, ';');
    std::getline(fields, name, ';');
    const auto cp = static_cast<char32_t>(std::stoul(cp_text, nullptr, 16));
    if (name.ends_with(", First>")) {
      range_start = cp;
    } else if (name.ends_with(", Last>")) {
      out.ranges.emplace_back(range_start, cp);
    } else {
      out.named.insert(cp);
    }
  }
  return out;
}

TEST(SymbolTables, EveryCodePointIsAssigned) {
  const std::string path = "/usr/share/unicode/UnicodeData.txt";  // Debian's unicode-data
  const Assigned assigned = read_unicode_data(path);
  // A readable file names well over 30000 code points; fewer means it was not read, and the test
  // stops here instead of failing once per item.
  ASSERT_GT(assigned.named.size(), 30000u) << "cannot read " << path;
  for (std::span<const SymbolCategory> table : {std::span<const SymbolCategory>(SYMBOL_CATEGORIES),
                                                 std::span<const SymbolCategory>(EMOJI_CATEGORIES)}) {
    for (const SymbolCategory& c : table) {
      for (std::string_view item : c.items) {
        // Every code point of a sequence is checked, not only single-code-point items.
        for (char32_t cp : utf8_to_utf32(item)) {
          EXPECT_TRUE(assigned.contains(cp)) << c.name << ": U+" << std::hex << static_cast<std::uint32_t>(cp);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnel
