// The user-dictionary window's rules: layout, painted texts, engine rows,
// scrolling, paging, input parsing, and the operations against a fake engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "tarnel_ime.h"
#include "base/platform.h"
#include "common/utf8.h"
#include "userdict_window/damaged_note.h"
#include "userdict_window/user_dict_ops.h"

namespace tarnel {
namespace {

// The numbers fit together. The list starts at y 116, and at 28 pixels a row its 364 pixels hold
// 13 rows and end at 480, four above the status line at 484. The columns run 12+228=240,
// 240+350=590 and 590+184=774, where the 14-wide scroll bar begins; it ends at 788, twelve short
// of the 800 width.
TEST(UserDictLayout, DefaultAndNarrowClients) {
  const UserDictLayout l = user_dict_layout(800, 560);
  EXPECT_EQ(l.a, 232);
  EXPECT_EQ(l.b, 186);
  EXPECT_EQ(l.c, 93);
  EXPECT_EQ(l.s, 673);
  EXPECT_EQ(l.bw, 56);
  EXPECT_EQ(l.list_height, 364);
  EXPECT_EQ(l.visible_rows, 13);
  EXPECT_EQ(l.scroll_bar, (Rect{774, 116, 14, 364}));
  EXPECT_EQ(l.status_line, (Rect{12, 484, 776, 32}));  // between the list (to 480) and the buttons (from 522)
  std::map<int, Rect> at;
  for (const auto& c : l.controls) at[c.id] = c.rect;
  // Save sits at s (673) with width bw (56), and Delete starts six pixels after Save's right edge:
  // 673+56+6=735.
  EXPECT_EQ(at[kDictSaveButton], (Rect{673, 50, 56, 28}));
  EXPECT_EQ(at[kDictDeleteButton], (Rect{735, 50, 56, 28}));
  EXPECT_EQ(at[kDictSearchBox], (Rect{60, 10, 644, 28}));
  EXPECT_EQ(at[kDictUnblockButton], (Rect{340, 522, 64, 26}));
  EXPECT_EQ(l.column_x[0], 12);
  EXPECT_EQ(l.column_x[1], 240);
  EXPECT_EQ(l.column_x[2], 590);
  EXPECT_EQ(l.column_width[0], 228);
  EXPECT_EQ(l.column_width[1], 350);
  EXPECT_EQ(l.column_width[2], 184);
  // With 20 rows and 13 visible, the maximum is rows minus one (19) and the page is the visible
  // count. The requested position 99 clamps to 20−13=7, the last position that still fills the
  // view.
  const ScrollBarInfo sb = user_dict_scroll_info(20, l.visible_rows, 99);
  EXPECT_EQ(sb.max, 19);
  EXPECT_EQ(sb.page, 13);
  EXPECT_EQ(sb.pos, 7);
  // A single row gives a zero maximum, so nothing scrolls.
  EXPECT_EQ(user_dict_scroll_info(1, 13, 0).max, 0);

  // At the narrower client the buttons keep their 56-pixel width while s moves left. Delete ends
  // at 607+56+6+56=725, and the weight box stops six pixels short of s.
  const UserDictLayout narrow = user_dict_layout(700, 300);
  EXPECT_EQ(narrow.s, 607);
  EXPECT_EQ(narrow.bw, 56);
  for (const auto& c : narrow.controls) {
    if (c.id == kDictDeleteButton) {
      EXPECT_EQ(c.rect.x + c.rect.width, 725);
    }
    if (c.id == kDictWeightBox) {
      EXPECT_EQ(c.rect.x + c.rect.width, narrow.s - 6);
    }
  }
  // A client too short for several rows still keeps one 28-pixel row in the list.
  EXPECT_EQ(user_dict_layout(800, 202).visible_rows, 1);
  EXPECT_EQ(user_dict_layout(800, 202).list_height, 28);
}

TEST(UserDictScrolling, RequestsClampAndWheelNotches) {
  struct Case {
    std::int32_t from;
    ScrollRequest req;
    int thumb, wheel;
    std::int32_t to;
  };
  // 20 rows, 13 visible: largest position 7.
  const Case cases[] = {
      {0, ScrollRequest::LineUp, 0, 0, 0},    {0, ScrollRequest::LineDown, 0, 0, 1},
      {3, ScrollRequest::PageDown, 0, 0, 7},  {7, ScrollRequest::PageUp, 0, 0, 0},
      {0, ScrollRequest::Thumb, 50, 0, 7},    {4, ScrollRequest::Other, 0, 0, 4},
      {5, ScrollRequest::Top, 0, 0, 0},       {0, ScrollRequest::Bottom, 0, 0, 7},
      {3, ScrollRequest::Wheel, 0, 119, 3},   {3, ScrollRequest::Wheel, 0, -119, 3},
      {3, ScrollRequest::Wheel, 0, -240, 5},  {3, ScrollRequest::Wheel, 0, 120, 2},
  };
  // Each case starts at from, in a list of 20 rows with 13 visible. Pages move by 13 and clamp, so
  // 3+13=16 becomes 7, and the thumb value 50 also clamps to 7. Wheel deltas count whole notches
  // of 120 with positive scrolling up: 119 and −119 move nothing, −240 moves two rows down (3→5),
  // and 120 one row up (3→2).
  for (const Case& c : cases) EXPECT_EQ(user_dict_scroll(c.from, 20, 13, c.req, c.thumb, c.wheel), c.to);
  // Hit-testing takes a client y and the first visible row. The y 115 lies above the list top at
  // 116. The y 116+28·14 is the fifteenth visible row, so with the list scrolled to 3 it lands on
  // row 14+3=17.
  EXPECT_EQ(user_dict_row_at(115, 0), std::nullopt);
  EXPECT_EQ(user_dict_row_at(116, 0), 0u);
  EXPECT_EQ(user_dict_row_at(116 + 28 * 14, 3), 17u);
}

TEST(UserDictTexts, RowsStatusAndEmptyList) {
  DictRow row{"nihao", "你好", 5, false, false};
  EXPECT_EQ(dict_row_word_text(row), "你好");
  row.learned = true;
  EXPECT_EQ(dict_row_word_text(row), "[学] 你好");
  row.pinned = true;
  EXPECT_EQ(dict_row_word_text(row), "[顶] 你好");
  // Each added flag replaces the earlier mark rather than stacking, so blocked wins over pinned
  // and pinned over learned.
  row.blocked = true;
  EXPECT_EQ(dict_row_word_text(row), "[禁] 你好");
  // The empty-list text depends only on whether a query was given.
  EXPECT_EQ(user_dict_empty_text(""), "词库为空");
  EXPECT_EQ(user_dict_empty_text("x"), "无匹配结果 — 只支持前缀匹配（词的开头几个字 或 拼音开头）");

  UserDictState s;
  // A default state counts zero entries yet still reports one page, numbered from 1.
  EXPECT_EQ(user_dict_status_line(s), "全库共 0 条 · 第 1/1 页");
  s.total = 21;
  s.page = 1;
  s.query = "ni";
  // 21 entries at 20 a page make two pages, so the zero-based page 1 shows as 2/2.
  EXPECT_EQ(user_dict_status_line(s), "「ni」 共 21 条 · 第 2/2 页");
  s.user_words = {"a"};
  // With no list words the counts are left off. Once a user word is known, all three counts show,
  // with that word counted as learned.
  EXPECT_EQ(user_dict_status_line(s), "「ni」 共 21 条 · 第 2/2 页 · 屏蔽 0 · 置顶 0 · 学过 1");
}

// The note's band sits between the list and the status line and takes its
// height from the list, which keeps at least one row.
TEST(UserDictLayout, ANoteTakesItsBandFromTheList) {
  // A 100-pixel note plus its 4-pixel gap comes out of the 364-pixel list, leaving 260, which
  // holds 9 rows of 28. The note ends at 480, where the plain list ended, so everything below and
  // beside the list stays where it was.
  const UserDictLayout plain = user_dict_layout(800, 560);
  const UserDictLayout l = user_dict_layout(800, 560, 100);
  EXPECT_EQ(l.note, (Rect{12, 380, 776, 100}));
  EXPECT_EQ(l.list_height, 260);
  EXPECT_EQ(l.visible_rows, 9);
  EXPECT_EQ(l.scroll_bar.height, l.list_height);
  // The list ends at 116+260=376, so the gap to the note at 380 is exactly 4 pixels.
  EXPECT_LE(kDictListTop + l.list_height + 4, l.note.y);
  EXPECT_EQ(l.note.y + l.note.height + 4, l.status_line.y);
  EXPECT_EQ(l.status_line, plain.status_line);
  for (size_t i = 0; i < l.controls.size(); ++i) EXPECT_EQ(l.controls[i].rect, plain.controls[i].rect);
  EXPECT_EQ(plain.note.height, 0);
  // A note far taller than the list can give still leaves one visible row.
  EXPECT_EQ(user_dict_layout(800, 560, 1000).visible_rows, 1);
}

namespace {

// Builds a damaged-database description for one user database path, with its two preserved copies
// .damaged and .damaged.2 and the given pending recovery, if any.
DamagedUserDb damaged_with(std::optional<PendingRecovery> pending) {
  const std::string user = "C:\\Users\\zhangsan\\AppData\\Local\\TarnelIME\\ciku.user.db";
  return {path_from_utf8(user), {path_from_utf8(user + ".damaged"), path_from_utf8(user + ".damaged.2")}, pending};
}

// The reason defaults to empty, the case where the recovery recorded none.
PendingRecovery pending(PendingCause cause, bool later, std::string reason = "") {
  PendingRecovery p;
  p.cause = cause;
  p.recovered_later = later;
  p.reason = std::move(reason);
  return p;
}

// The text without the given pieces and ASCII digits and spaces: what is
// left of it in other words than Chinese.
std::string ascii_letters_left(std::string text, const std::vector<std::string>& pieces) {
  // Each piece is erased at every occurrence. The caller lists the .damaged.2 path before .damaged
  // and the bare path, so a shorter piece never removes part of a longer one and leaves letters
  // behind.
  for (const std::string& piece : pieces)
    for (size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
  // Only ASCII letters survive the filter, so digits, spaces, punctuation and Chinese characters
  // drop out.
  std::string letters;
  for (const char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
  return letters;
}

}  // namespace

// The word manager names every file, the reason with its figures and what a
// later load does, in Chinese: only the file names, the units and a reason
// the recovery gave in no known words stay as they are.
TEST(UserDictDamagedNote, SaysEveryFileTheReasonAndWhatBecomesOfItInChinese) {
  // The sizes come from the free and needed fields. The note must state them in its own words with
  // the units, not copy the English reason; the next case, without figures, must leave out the
  // free-space wording.
  PendingRecovery full = pending(PendingCause::DiskFull, true, "the disk is full (40 KiB free, 312 KiB needed)");
  full.free_kib = 40;
  full.needed_kib = 312;
  PendingRecovery large = pending(PendingCause::TooLarge, false, "more than 256 MiB");
  large.most_mib = 256;
  // Each case lists texts the note must contain and one it must not contain. recovered_later
  // chooses between the wording for recovery on a later load and the wording for no later
  // recovery.
  const struct {
    std::optional<PendingRecovery> pending;
    std::vector<std::string> said;
    std::string not_said;
  } cases[] = {
      {full, {"磁盘空间不足（剩余 40 KiB，需要 312 KiB）", "腾出磁盘空间后，下次加载时会自动恢复"}, "不会自动恢复"},
      {pending(PendingCause::DiskFull, true, "the disk is full"), {"磁盘空间不足。"}, "剩余"},
      {large, {"文件超过 256 MiB", "以后加载时也不会自动恢复"}, "下次加载时会"},
      {pending(PendingCause::OutOfMemory, true, "out of memory to read it"), {"内存不足", "下次加载时会再试着恢复"}, "不会"},
      {pending(PendingCause::FreshFile, true, "the fresh file cannot be written (disk I/O error)"),
       {"无法在它旁边写出新的词库文件"}, "不会"},
      {pending(PendingCause::Other, true, "Permission denied"), {"恢复没能完成（Permission denied）"}, "不会"},
      {pending(PendingCause::Other, true), {"原因没有记下"}, "不会"},
      {std::nullopt, {}, "还没有恢复"},
  };
  const std::string user = "C:\\Users\\zhangsan\\AppData\\Local\\TarnelIME\\ciku.user.db";
  for (const auto& c : cases) {
    // Every case, pending or not, must name both preserved copies and the database the readable
    // words went back to.
    const std::string words = damaged_user_db_words(damaged_with(c.pending));
    EXPECT_NE(words.find("用户词库曾经损坏，损坏的文件已另存保留： " + user + ".damaged、 " + user + ".damaged.2 "),
              std::string::npos)
        << words;
    EXPECT_NE(words.find("能读出的词都已放回 " + user + " 。"), std::string::npos) << words;
    // The pending sentence appears only with a pending recovery, because the case without one
    // forbids its wording. The newline separates it from the part about the preserved copies.
    if (c.pending) {
      EXPECT_NE(words.find("\n用户词库 " + user + " 已损坏，其中的词还没有恢复："), std::string::npos) << words;
    }
    for (const std::string& part : c.said) EXPECT_NE(words.find(part), std::string::npos) << part << "\n" << words;
    EXPECT_EQ(words.find(c.not_said), std::string::npos) << c.not_said << "\n" << words;
    // Once the paths, units and raw reason are removed, no ASCII letters may remain, so all other
    // wording is Chinese.
    EXPECT_EQ(ascii_letters_left(words, {user + ".damaged.2", user + ".damaged", user, "KiB", "MiB", "Permission denied"}), "") << words;
  }
  // With no preserved copies, the note begins directly with the pending sentence; rfind with start
  // 0 answers position 0 only for a prefix.
  const std::string only_pending = damaged_user_db_words({damaged_with(full).user_db, {}, full});
  EXPECT_EQ(only_pending.rfind("用户词库 " + user + " 已损坏", 0), 0u) << only_pending;
}

// Wrapped to any width, the note's lines fit it, break where a reader
// expects (never before closing punctuation; a long path after a separator)
// and hold every character of it.
TEST(UserDictDamagedNote, WrapsToTheWidthLeavingNothingOut) {
  PendingRecovery full = pending(PendingCause::DiskFull, true);
  full.free_kib = 40;
  full.needed_kib = 312;
  const std::string note = damaged_user_db_words(damaged_with(full));
  // Chinese characters 17 wide, the others 9.
  const auto measure = [](std::string_view piece) {
    int width = 0;
    for (const char32_t c : utf8_to_utf32(piece)) width += c >= 0x2E80 ? 17 : 9;
    return width;
  };
  const auto without_spaces = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  // Widths below 500 must break a long path after a backslash. The two larger widths are not held
  // to that.
  for (const int width : {180, 300, 500, 752}) {
    const std::vector<std::string> lines = wrap_note(note, width, measure);
    std::string joined;
    bool broke_after_separator = false;
    for (const std::string& line : lines) {
      EXPECT_LE(measure(line), width) << width << ": " << line;
      EXPECT_FALSE(line.empty()) << width;
      // No line may start with closing punctuation; rfind from position 0 finds only a prefix.
      for (const char* closing : {"，", "。", "、", "：", "；", "）"})
        EXPECT_NE(line.rfind(closing, 0), 0u) << width << ": " << line;
      broke_after_separator |= line.back() == '\\';
      joined += line;
    }
    // Spaces and newlines may be dropped or added at breaks, so the comparison removes both. Every
    // other character must survive, once and in order.
    EXPECT_EQ(without_spaces(joined), without_spaces(note)) << width;
    if (width < 500) {
      EXPECT_TRUE(broke_after_separator) << width;
    }
    // Even the widest width needs at least two lines for this note.
    EXPECT_GE(lines.size(), 2u) << width;
  }
  // An explicit blank line between paragraphs survives as an empty string in the result.
  EXPECT_EQ(wrap_note("一\n\n二", 100, measure), (std::vector<std::string>{"一", "", "二"}));
}

TEST(UserDictParsing, EngineJsonWeightsAndPages) {
  // The second item has a numeric key and a fractional weight; the third has a weight past the
  // int64 range. Bad fields come out as empty text or weight 0 rather than dropping the row.
  const auto rows = parse_dict_rows(
      R"([{"key":"nihao","source":"main","value":"你好","weight":9},{"key":1,"weight":1.5},{"value":"x","weight":18446744073709551615}])");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (DictRow{"nihao", "你好", 9}));
  EXPECT_EQ(rows[1], (DictRow{"", "", 0}));
  EXPECT_EQ(rows[2].weight, 0);
  // Input that is not a JSON array, including an object, yields no rows.
  EXPECT_TRUE(parse_dict_rows("{}").empty());
  EXPECT_TRUE(parse_dict_rows("not json").empty());
  // A list word comes from value, falling back to word when value is not a string. Empty words and
  // non-object items are skipped.
  EXPECT_EQ(parse_list_words(R"([{"value":"a"},{"word":"b"},{"value":3,"word":"c"},{"value":""},5])"),
            (std::vector<std::string>{"a", "b", "c"}));
  // User words read only the value field, so the item with just word gives nothing.
  EXPECT_EQ(parse_user_words(R"([{"value":"u","key":"k"},{"word":"w"}])"), (std::vector<std::string>{"u"}));

  struct W {
    const char* text;
    std::optional<std::int64_t> v;
  };
  // Weights are whole decimal numbers with at most one sign and with leading zeros allowed, within
  // int64. INT64_MAX is accepted, one more is refused, and INT64_MIN parses.
  const W weights[] = {{"+7", 7},          {"-0", 0},   {"-3", -3},       {"007", 7},
                       {"", std::nullopt}, {"+", std::nullopt}, {"1.5", std::nullopt}, {"1 2", std::nullopt},
                       {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt},
                       {"-9223372036854775808", INT64_MIN}, {"++1", std::nullopt}};
  for (const W& w : weights) EXPECT_EQ(parse_dict_weight(w.text), w.v) << w.text;

  // page_after takes the current page, the total and a step, and answers the new page only if it
  // exists. At 20 a page, 20 entries leave no page 1, 21 make one, and there is no page before 0.
  EXPECT_EQ(user_dict_page_after(0, 0, 1), std::nullopt);
  EXPECT_EQ(user_dict_page_after(0, 20, 1), std::nullopt);
  EXPECT_EQ(user_dict_page_after(0, 21, 1), 1u);
  EXPECT_EQ(user_dict_page_after(1, 21, 1), std::nullopt);
  EXPECT_EQ(user_dict_page_after(0, 21, -1), std::nullopt);
}

// An engine over a small in-memory dictionary and two lists.
struct FakeEngine {
  struct Entry {
    std::string key, value;
    std::int64_t weight;
  };
  // phrases is the dictionary searched by key or word prefix. black, white and users are the three
  // word lists the engine reports.
  std::vector<Entry> phrases;
  std::vector<std::string> black, white, users;
  // The engine's sentence for letters it reads as pinyin, one character per
  // syllable (or initial); other letters it leaves as they are.
  std::map<std::string, std::string> sentences{{"xinci", "新词"}, {"ni", "你"}};
  // The words typing the letters offers, best first.
  std::map<std::string, std::vector<std::string>> offers;
  // lists answers supports_lists; clearing it makes the engine report no list support.
  bool lists = true;
  // loads counts search_page calls, so a test can tell whether a page turn fetched anything.
  int loads = 0;

  // Builds the row array the window parses, putting a comma before every item after the first;
  // values are inserted as they are.
  static std::string rows_json(const std::vector<Entry>& rows) {
    std::string out = "[";
    for (const auto& e : rows) {
      if (out.size() > 1) out += ",";
      out += R"({"key":")" + e.key + R"(","value":")" + e.value + R"(","weight":)" + std::to_string(e.weight) + "}";
    }
    return out + "]";
  }
  // Each list item carries a reason field besides the value.
  static std::string words_json(const std::vector<std::string>& words) {
    std::string out = "[";
    for (const auto& w : words) out += (out.size() > 1 ? "," : "") + (R"({"reason":"r","value":")" + w + "\"}");
    return out + "]";
  }
  // Matches a prefix of either key or word, then sorts stably by weight descending, so equal
  // weights keep insertion order. With the SetUp data, query ni gives 词0 (100) through 词20 (80).
  std::vector<Entry> matching(const std::string& q) const {
    std::vector<Entry> out;
    for (const auto& e : phrases)
      if (e.key.rfind(q, 0) == 0 || e.value.rfind(q, 0) == 0) out.push_back(e);
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
    return out;
  }
  // What the engine answers instead of saving, when set.
  std::optional<int> upsert_answer;
  // std::erase returns how many copies went, so a word listed twice counts twice.
  static int remove(std::vector<std::string>& list, const std::string& w) {
    const auto n = std::erase(list, w);
    return static_cast<int>(n);
  }
  // Adding an already listed word answers 0 and changes nothing. The window reads that as a
  // failure for block but as already pinned when pin finds the word listed.
  static int add(std::vector<std::string>& list, const std::string& w) {
    if (std::find(list.begin(), list.end(), w) != list.end()) return 0;
    list.push_back(w);
    return 1;
  }

  // Each callback captures this, so the FakeEngine must outlive the DictEngine it returns. Every
  // api() call reads the same current data.
  DictEngine api() {
    DictEngine e;
    e.count = [this](const std::string& q) { return std::optional<std::int64_t>(matching(q).size()); };
    // Returns the slice from offset to offset+limit of the sorted matches, cut at their end.
    e.search_page = [this](const std::string& q, int limit, int offset) {
      ++loads;
      const auto all = matching(q);
      std::vector<Entry> page;
      for (int i = offset; i < offset + limit && i < static_cast<int>(all.size()); ++i) page.push_back(all[i]);
      return std::optional<std::string>(rows_json(page));
    };
    e.blacklist = [this] { return std::optional<std::string>(words_json(black)); };
    e.whitelist = [this] { return std::optional<std::string>(words_json(white)); };
    e.user_list = [this] { return std::optional<std::string>(words_json(users)); };
    // Gives the largest weight among phrases with exactly this key, or 0 if none. The save dialog
    // quotes it: 100 for ni0.
    e.max_weight = [this](const std::string& k) {
      std::int64_t m = 0;
      for (const auto& p : phrases)
        if (p.key == k) m = std::max(m, p.weight);
      return std::optional<std::int64_t>(m);
    };
    // A set upsert_answer is returned without touching the phrases. Otherwise an existing key and
    // word pair gets its weight replaced or a new phrase is appended, and both answer 1.
    e.upsert = [this](const std::string& k, const std::string& v, std::int64_t w) {
      if (upsert_answer) return upsert_answer;
      for (auto& p : phrases)
        if (p.key == k && p.value == v) {
          p.weight = w;
          return std::optional<int>(1);
        }
      phrases.push_back({k, v, w});
      return std::optional<int>(1);
    };
    // Deleting a phrase also blacklists its word, which is why a deleted word shows among
    // blocked_words.
    e.main_delete = [this](const std::string& k, const std::string& v) {
      const auto n = std::erase_if(phrases, [&](const Entry& p) { return p.key == k && p.value == v; });
      if (n) add(black, v);
      return std::optional<int>(n ? 1 : 0);
    };
    e.add_blacklist = [this](const std::string& w, const std::string&) { return std::optional<int>(add(black, w)); };
    e.add_whitelist = [this](const std::string& w, const std::string&) { return std::optional<int>(add(white, w)); };
    e.remove_blacklist = [this](const std::string& w) { return remove(black, w); };
    e.remove_whitelist = [this](const std::string& w) { return std::optional<int>(remove(white, w)); };
    // Lists the offers for the letters in order; letters never set yield an empty array, since
    // operator[] adds an empty entry.
    e.candidates = [this](const std::string& letters) {
      std::string out = "[";
      for (const std::string& w : offers[letters]) out += (out.size() > 1 ? "," : "") + (R"({"word":")" + w + R"(","weight":1})");
      return std::optional<std::string>(out + "]");
    };
    // Letters without a sentence give an empty sentence.
    e.sentence = [this](const std::string& letters) {
      const auto it = sentences.find(letters);
      return std::optional<std::string>(it == sentences.end() ? "" : it->second);
    };
    // Answers 3 for any single letter, 1 for letters with a sentence and 2 otherwise.
    e.classify = [this](const std::string& letters) {
      if (letters.size() == 1) return std::optional<int>(3);
      return std::optional<int>(sentences.contains(letters) ? 1 : 2);
    };
    e.supports_main_edit = [] { return true; };
    e.supports_lists = [this] { return lists; };
    return e;
  }
};

struct FakeWindow {
  // boxes holds each control's text by id, and an id never set reads as empty.
  std::map<int, std::string> boxes;
  std::vector<std::string> informed;
  // informed and asked record caption|text of each message box, in order.
  std::vector<std::string> asked;
  // answer_ok is what every confirmation returns.
  bool answer_ok = true;
  int relayouts = 0;

  DictWindow api() {
    DictWindow w;
    w.control_text = [this](int id) { return boxes[id]; };
    w.confirm = [this](const std::string& text, const std::string& caption) {
      asked.push_back(caption + "|" + text);
      return answer_ok;
    };
    w.inform = [this](const std::string& text, const std::string& caption) { informed.push_back(caption + "|" + text); };
    w.relayout = [this] { ++relayouts; };
    w.invalidate = [] {};
    // Folds ASCII letters only; other bytes, such as the UTF-8 of Chinese text, pass through
    // unchanged.
    w.lower = [](const std::string& s) {
      std::string out = s;
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    };
    return w;
  }
};

class UserDictOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives 21 phrases ni0..ni20 with words 词0..词20 and weights 100 down to 80, plus hao. Query ni
    // matches 21: a first page of 20 and a second holding 词20 alone. An empty query matches 22.
    for (int i = 0; i < 21; ++i) fake.phrases.push_back({"ni" + std::to_string(i), "词" + std::to_string(i), 100 - i});
    fake.phrases.push_back({"hao", "好", 50});
  }
  // The window state lives in a shared cell; get() reads it and lock() gives write access, used
  // here to set the selection.
  UserDictCell state = make_cell<UserDictState>();
  FakeEngine fake;
  FakeWindow win;
};

TEST_F(UserDictOps, SearchPagingAndFlags) {
  fake.black = {"词0"};
  fake.white = {"词1"};
  fake.users = {"词2"};
  // The query is trimmed of the surrounding spaces, the leading one a multi-byte UTF-8 space,
  // before searching.
  win.boxes[kDictSearchBox] = "\xE3\x80\x80 ni  ";
  start_dict_search(state, fake.api(), win.api());
  auto s = state->get();
  EXPECT_EQ(s.query, "ni");
  EXPECT_EQ(s.total, 21u);
  ASSERT_EQ(s.rows.size(), 20u);
  // Flags come from the lists by word: 词0 on the blacklist is blocked, 词1 on the whitelist is
  // pinned, and 词2 in the user list is learned.
  EXPECT_TRUE(s.rows[0].blocked);
  EXPECT_TRUE(s.rows[1].pinned);
  EXPECT_FALSE(s.rows[1].learned);
  EXPECT_TRUE(s.rows[2].learned) << "a word the user typed is learned, not pinned";
  EXPECT_FALSE(s.rows[2].pinned);
  EXPECT_FALSE(s.rows[3].pinned || s.rows[3].blocked || s.rows[3].learned);

  // There is no page −1, and 21 rows give no page 2, so those two turns fetch nothing. Only the
  // turn to page 1 adds a load.
  const int loads = fake.loads;
  change_dict_page(state, fake.api(), win.api(), -1);  // page 0: nothing
  EXPECT_EQ(fake.loads, loads);
  change_dict_page(state, fake.api(), win.api(), 1);
  EXPECT_EQ(state->get().page, 1u);
  EXPECT_EQ(state->get().rows.size(), 1u);
  change_dict_page(state, fake.api(), win.api(), 1);  // last page: nothing
  EXPECT_EQ(fake.loads, loads + 1);

  win.boxes[kDictSearchBox] = "\xE3\x80\x80 ";  // spaces only: the whole dictionary
  // A query of spaces only searches everything and returns to page 0.
  start_dict_search(state, fake.api(), win.api());
  EXPECT_EQ(state->get().query, "");
  EXPECT_EQ(state->get().total, 22u);
  EXPECT_EQ(state->get().page, 0u);
}

TEST_F(UserDictOps, SaveRulesForWeightAndPinyin) {
  // Word and pinyin are trimmed and the pinyin lowered, so XinCi is stored as xinci; the weight
  // accepts a plus sign.
  win.boxes = {{kDictWordBox, " 新词 "}, {kDictPinyinBox, " XinCi "}, {kDictWeightBox, "+7"}};
  save_dict_entry(state, fake.api(), win.api());
  EXPECT_EQ(state->get().message, "已保存「新词」(xinci, 词频 7)");
  EXPECT_EQ(fake.phrases.back().key, "xinci");
  EXPECT_EQ(fake.phrases.back().value, "新词");
  EXPECT_EQ(fake.phrases.back().weight, 7);
  win.boxes[kDictWeightBox] = "-0";
  save_dict_entry(state, fake.api(), win.api());
  EXPECT_EQ(fake.phrases.back().weight, 0);

  // Each bad weight is refused through a dialog quoting the highest main weight for the pinyin,
  // which is ni0's 100.
  for (const char* bad : {"", "-", "1.5", "1 2", "-1", "-99999999999999999999"}) {
    win.boxes[kDictPinyinBox] = "ni0";
    win.boxes[kDictWeightBox] = bad;
    set_user_dict_message(state, "已屏蔽「词0」");
    save_dict_entry(state, fake.api(), win.api());
    EXPECT_EQ(state->get().message, "") << "the dialog's message is the latest: the status line keeps no older one";
    ASSERT_FALSE(win.informed.empty()) << bad;
    EXPECT_EQ(win.informed.back(), "权重|权重须为非负整数。当前「ni0」主库最高词频 = 100") << bad;
  }
  // A weight past the largest one the dictionary holds is told so, with that largest.
  for (const char* huge : {"9223372036854775808", "+99999999999999999999"}) {
    // Values past INT64_MAX, with or without a sign, get the too-large dialog instead of the
    // not-a-number one.
    win.boxes[kDictWeightBox] = huge;
    save_dict_entry(state, fake.api(), win.api());
    EXPECT_EQ(win.informed.back(), "权重|权重太大,最大为 9223372036854775807。当前「ni0」主库最高词频 = 100") << huge;
  }
  // These counts show that the refusals below add no dialog and no phrase.
  const auto informed = win.informed.size();
  const auto phrases = fake.phrases.size();
  // Text that typing could never reach is refused with a message in the status line.
  for (const char* bad : {"abc123", "测试", "xqzv", "'ni", "ni''hao", "ni'q", "ni''"}) {
    // Each of these pinyin texts is refused in the status line with nothing saved. A single
    // trailing break, as in hao' further on, is accepted.
    win.boxes = {{kDictWordBox, "新词"}, {kDictPinyinBox, bad}, {kDictWeightBox, "3"}};
    save_dict_entry(state, fake.api(), win.api());
    EXPECT_EQ(state->get().message, std::string("「") + bad + "」不是拼音:打这几个字母不出词");
    EXPECT_EQ(fake.phrases.size(), phrases) << bad;
  }
  win.boxes[kDictPinyinBox] = "ni";
  win.boxes[kDictWordBox] = " ";
  save_dict_entry(state, fake.api(), win.api());  // empty word: a message, no dialog, nothing saved
  EXPECT_EQ(state->get().message, "保存需要「词语」和「拼音」两项");
  EXPECT_EQ(win.informed.size(), informed);
  EXPECT_EQ(fake.phrases.size(), phrases);

  // Breaks between syllables are accepted and reach the engine, which keys the
  // word by the letters and places its initials by the breaks.
  fake.sentences = {{"ce", "测"}, {"shi", "是"}, {"xin", "新"}};
  // Breaks are kept in the stored key and the letters are lowered, so Ce'Shi'Xin becomes
  // ce'shi'xin.
  win.boxes = {{kDictWordBox, "测试新"}, {kDictPinyinBox, "Ce'Shi'Xin"}, {kDictWeightBox, "3"}};
  save_dict_entry(state, fake.api(), win.api());
  EXPECT_EQ(state->get().message, "已保存「测试新」(ce'shi'xin, 词频 3)");
  EXPECT_EQ(fake.phrases.back().key, "ce'shi'xin");

  // A word an older engine holds until another program lets go of the user
  // database is said to be held, not saved; one refused, not saved; one
  // refused because another program holds the user database, not saved and why.
  win.boxes = {{kDictWordBox, "新"}, {kDictPinyinBox, "xin"}, {kDictWeightBox, "3"}};
  // The engine answers 2, then 0, then TARNEL_IME_USER_DB_BUSY. Each answer gets its own message,
  // and none is reported as saved.
  fake.upsert_answer = 2;
  save_dict_entry(state, fake.api(), win.api());
  EXPECT_EQ(state->get().message, "已暂存「新」:用户词库正被其他程序占用,空出后写入");
  fake.upsert_answer = 0;
  save_dict_entry(state, fake.api(), win.api());
  EXPECT_EQ(state->get().message, "保存「新」失败");
  fake.upsert_answer = TARNEL_IME_USER_DB_BUSY;
  save_dict_entry(state, fake.api(), win.api());
  EXPECT_EQ(state->get().message, "未保存「新」:用户词库正被其他程序占用，请稍后再试");
  // Reset so that later saves reach the phrases again.
  fake.upsert_answer.reset();

  // A word typing would never offer for its pinyin is refused, saying why: the
  // list offers a word with one character per syllable, or initial, the
  // engine reads the letters as; one letter offers words of any length.
  fake.sentences = {{"xiaolian", "笑脸"}, {"chang", "长"}, {"xian", "先"}, {"xi", "西"},
                    {"an", "安"},         {"bd", "不对"},  {"wxh", "我想好"}};
  // Each message counts the characters of the engine's sentence for the pinyin. xian reads as one
  // character here, so the two-character 西安 is refused, while xiaolian reads as two, so the
  // one-character 😊 is refused.
  const struct {
    const char* word;
    const char* pinyin;
    const char* message;
  } refused[] = {
      {"😊", "xiaolian", "「😊」打 xiaolian 时不会出现:拼音有 2 个音节,词须是 2 个字(现为 1 个)"},
      {"长长长", "chang", "「长长长」打 chang 时不会出现:拼音有 1 个音节,词须是 1 个字(现为 3 个)"},
      {"西安", "xian", "「西安」打 xian 时不会出现:拼音有 1 个音节,词须是 1 个字(现为 2 个)"},
  };
  const auto saved = fake.phrases.size();
  for (const auto& r : refused) {
    win.boxes = {{kDictWordBox, r.word}, {kDictPinyinBox, r.pinyin}, {kDictWeightBox, "3"}};
    save_dict_entry(state, fake.api(), win.api());
    EXPECT_EQ(state->get().message, r.message);
    EXPECT_EQ(fake.phrases.size(), saved) << r.word;
  }
  for (const auto& [word, pinyin] :
       {std::pair{"西安", "xi'an"}, {"😊", "xian"}, {"饿了吗", "e"}, {"北大", "bd"}, {"微信号", "wxh"}}) {
    win.boxes = {{kDictWordBox, word}, {kDictPinyinBox, pinyin}, {kDictWeightBox, "3"}};
    save_dict_entry(state, fake.api(), win.api());
    EXPECT_EQ(fake.phrases.back().value, word) << pinyin;
  }
}

// One rule with typing: a word the engine's list holds for the letters is
// accepted; otherwise the word has one character per syllable the query
// counts, or per letter of an abbreviation; a break typing leaves after the
// last syllable divides nothing.
TEST_F(UserDictOps, SavesWhatTypingOffersAndRefusesWhatItNeverWould) {
  // The sentences set how many characters each letter string reads as: bd two, diann four, and
  // hao, xian and ni one each.
  fake.sentences = {{"bd", "不的"}, {"diann", "地啊你你"}, {"hao", "好"}, {"xian", "先"}, {"ni", "你"}};
  const struct {
    const char* word;
    const char* pinyin;
    std::vector<std::string> offered;  // what typing the letters lists
    const char* message;
  } cases[] = {
      {"北大", "bd", {}, "已保存「北大」(bd, 词频 3)"},
      {"北京大学", "bd", {}, "「北京大学」打 bd 时不会出现:bd 是 2 个字的首字母,词须是 2 个字(现为 4 个)"},
      {"电脑", "diann", {"电脑", "店内"}, "已保存「电脑」(diann, 词频 3)"},
      {"好", "hao'", {"好", "号"}, "已保存「好」(hao', 词频 3)"},
      {"号码", "hao'", {"好", "号"}, "「号码」打 hao' 时不会出现:拼音有 1 个音节,词须是 1 个字(现为 2 个)"},
      {"你", "ni'", {}, "已保存「你」(ni', 词频 3)"},
      {"西安", "xian", {"先", "线"}, "「西安」打 xian 时不会出现:拼音有 1 个音节,词须是 1 个字(现为 2 个)"},
      {"西安", "xian", {"先", "西安"}, "已保存「西安」(xian, 词频 3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.pinyin);
    // Offers are set per case, so the same xian refuses 西安 when it is missing from them and saves
    // it when it is listed.
    fake.offers[c.pinyin] = c.offered;
    win.boxes = {{kDictWordBox, c.word}, {kDictPinyinBox, c.pinyin}, {kDictWeightBox, "3"}};
    const auto before = fake.phrases.size();
    save_dict_entry(state, fake.api(), win.api());
    EXPECT_EQ(state->get().message, c.message);
    const bool saved = std::string(c.message).starts_with("已保存");
    // A save either adds a phrase or leaves the saved word as the last phrase; a refusal does
    // neither.
    EXPECT_EQ(fake.phrases.size() > before || fake.phrases.back().value == c.word, saved);
  }
}

// The status line shows the latest message only: the list a search or a page
// turn brings shows none of an action on the list before.
TEST_F(UserDictOps, ASearchOrAPageTurnClearsAnEarlierMessage) {
  fake.sentences = {{"chang", "长"}};
  win.boxes = {{kDictWordBox, "长长长"}, {kDictPinyinBox, "chang"}, {kDictWeightBox, "3"}};
  // The refused save leaves a message, which the search that follows must clear.
  save_dict_entry(state, fake.api(), win.api());
  ASSERT_NE(state->get().message, "");
  win.boxes[kDictSearchBox] = "ni";
  start_dict_search(state, fake.api(), win.api());
  EXPECT_EQ(state->get().message, "");
  // The block leaves some message, checked as non-empty, for the page turn after it to clear.
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Block);
  ASSERT_NE(state->get().message, "");
  change_dict_page(state, fake.api(), win.api(), 1);
  EXPECT_EQ(state->get().message, "");
}

TEST_F(UserDictOps, DeleteAsksAndStepsBackFromAnEmptiedPage) {
  // With no selection, delete returns before asking anything.
  delete_main_entry(state, fake.api(), win.api());  // nothing selected
  EXPECT_TRUE(win.asked.empty());

  win.boxes[kDictSearchBox] = "ni";
  start_dict_search(state, fake.api(), win.api());
  change_dict_page(state, fake.api(), win.api(), 1);
  // Row 0 of page 1 is 词20, so the confirmation names it and its key ni20. Declining leaves all 22
  // phrases.
  state->lock()->selected = 0;
  win.answer_ok = false;
  delete_main_entry(state, fake.api(), win.api());
  EXPECT_EQ(win.asked.back(), "删除主库词条|确定从主库删除「词20」(ni20)?此操作直接改主库文件。");
  EXPECT_EQ(fake.phrases.size(), 22u);

  win.answer_ok = true;
  // Accepting removes the phrase and empties page 1. The window steps back to page 0 with its 20
  // rows and drops the selection, and 词20 shows as blocked because main_delete blacklists it.
  delete_main_entry(state, fake.api(), win.api());
  EXPECT_EQ(fake.phrases.size(), 21u);
  const auto s = state->get();
  EXPECT_EQ(s.page, 0u) << "the only row of page 2 went: page 1 shows";
  EXPECT_EQ(s.rows.size(), 20u);
  EXPECT_EQ(s.blocked_words, (std::vector<std::string>{"词20"}));
  EXPECT_FALSE(s.selected);
}

TEST_F(UserDictOps, BlockPinUnblockMessages) {
  const auto message = [&] { return state->get().message; };
  // Nothing is loaded and the word box is empty, so there is no word to act on.
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Block);
  EXPECT_EQ(message(), "先在列表里选一个词(或在上方「词语」框里填词)");

  // load_dict_page fetches page 0 of the whole dictionary, where 词0 with weight 100 comes first.
  load_dict_page(state, fake.api());
  state->lock()->selected = 0;
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Block);
  EXPECT_EQ(message(), "已屏蔽「词0」");
  EXPECT_TRUE(state->get().rows[0].blocked);
  state->lock()->selected = 0;
  // The second block finds 词0 already blacklisted, so add answers 0 and the window reports a
  // failure.
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Block);
  EXPECT_EQ(message(), "屏蔽「词0」失败(可能已在名单里)");

  win.boxes[kDictWordBox] = "词0";  // no selection after the reload: the word box
  // The reload after the block left no selection, so the word comes from the word box. Pinning
  // also lifts 词0 from the blacklist.
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Pin);
  EXPECT_EQ(message(), "已置顶「词0」(同时解除屏蔽)");
  // The second pin gets 0 from add, but since 词0 is already on the whitelist the message says so
  // rather than failing.
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Pin);
  EXPECT_EQ(message(), "「词0」已经置顶") << "pinning twice leaves the word pinned: no failure";
  EXPECT_EQ(fake.white, (std::vector<std::string>{"词0"}));
  // This copy's whitelist add answers 0 for 词5, which is on no list, so the same answer now counts
  // as a failure.
  auto add_whitelist = fake.api();
  add_whitelist.add_whitelist = [](const std::string&, const std::string&) { return std::optional<int>(0); };
  win.boxes[kDictWordBox] = "词5";  // refused and not on the list: a failure
  apply_word_list_action(state, add_whitelist, win.api(), WordListAction::Pin);
  EXPECT_EQ(message(), "置顶「词5」失败(可能已在名单里)");
  // A lock on the user database that outlasts the engine's wait is named, not
  // taken for a word already listed.
  auto locked = fake.api();
  // Both list adds answer busy, and the messages name the held database rather than the
  // already-listed case.
  locked.add_blacklist = locked.add_whitelist = [](const std::string&, const std::string&) {
    return std::optional<int>(TARNEL_IME_USER_DB_BUSY);
  };
  apply_word_list_action(state, locked, win.api(), WordListAction::Block);
  EXPECT_EQ(message(), "屏蔽「词5」失败:用户词库正被其他程序占用，请稍后再试");
  apply_word_list_action(state, locked, win.api(), WordListAction::Pin);
  EXPECT_EQ(message(), "置顶「词5」失败:用户词库正被其他程序占用，请稍后再试");
  win.boxes[kDictWordBox] = "词0";
  // 词0 goes back on the blacklist, so unblocking removes it from both lists, one entry each as the
  // counts show; the second unblock finds it on neither.
  fake.black.push_back("词0");
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Unblock);
  EXPECT_EQ(message(), "已解除「词0」(黑1 白1)");
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Unblock);
  EXPECT_EQ(message(), "「词0」本来就不在黑白名单里");

  // With lists unsupported, the pin stops at that message.
  fake.lists = false;
  apply_word_list_action(state, fake.api(), win.api(), WordListAction::Pin);
  EXPECT_EQ(message(), "当前引擎 DLL 不支持黑白名单(请用新版 tarnel_ime.dll)");
  // A page load alone (the window opening) keeps it; a search shows the new list without it.
  load_dict_page(state, fake.api());
  EXPECT_EQ(message(), "当前引擎 DLL 不支持黑白名单(请用新版 tarnel_ime.dll)");
  start_dict_search(state, fake.api(), win.api());
  EXPECT_EQ(message(), "");
}

// Another program holds the user database: every edit says so, and none makes
// a part of itself (a pin does not go on over a block it could not lift).
TEST_F(UserDictOps, EveryEditRefusedAsBusySaysSoAndMakesNoPartOfIt) {
  // Counts add_whitelist calls, since a pin must not reach it once lifting the block was refused.
  int whitelist_adds = 0;
  DictEngine locked = fake.api();
  locked.upsert = [](const std::string&, const std::string&, std::int64_t) { return std::optional<int>(TARNEL_IME_USER_DB_BUSY); };
  locked.main_delete = [](const std::string&, const std::string&) { return std::optional<int>(TARNEL_IME_USER_DB_BUSY); };
  locked.add_blacklist = [](const std::string&, const std::string&) { return std::optional<int>(TARNEL_IME_USER_DB_BUSY); };
  locked.add_whitelist = [&](const std::string&, const std::string&) {
    ++whitelist_adds;
    return std::optional<int>(TARNEL_IME_USER_DB_BUSY);
  };
  locked.remove_blacklist = [](const std::string&) { return TARNEL_IME_USER_DB_BUSY; };
  locked.remove_whitelist = [](const std::string&) { return std::optional<int>(TARNEL_IME_USER_DB_BUSY); };

  // Search and page turn use the locked engine too, because its search callbacks are unchanged;
  // the second page holds 词20 alone.
  win.boxes[kDictSearchBox] = "ni";
  start_dict_search(state, locked, win.api());
  change_dict_page(state, locked, win.api(), 1);
  const struct {
    const char* edit;
    std::function<void()> run;
    const char* message;
  } edits[] = {
      {"save", [&] { save_dict_entry(state, locked, win.api()); }, "未保存「新词」:用户词库正被其他程序占用，请稍后再试"},
      {"delete", [&] { delete_main_entry(state, locked, win.api()); },
       "未删除「词20」:用户词库正被其他程序占用，请稍后再试"},
      {"block", [&] { apply_word_list_action(state, locked, win.api(), WordListAction::Block); },
       "屏蔽「词20」失败:用户词库正被其他程序占用，请稍后再试"},
      {"pin", [&] { apply_word_list_action(state, locked, win.api(), WordListAction::Pin); },
       "置顶「词20」失败:用户词库正被其他程序占用，请稍后再试"},
      {"unblock", [&] { apply_word_list_action(state, locked, win.api(), WordListAction::Unblock); },
       "解除「词20」失败:用户词库正被其他程序占用，请稍后再试"},
  };
  for (const auto& e : edits) {
    // Boxes and selection are reset before each edit so every edit starts from the same inputs:
    // the save reads the boxes, the others act on the selected 词20.
    win.boxes = {{kDictWordBox, "新词"}, {kDictPinyinBox, "xinci"}, {kDictWeightBox, "3"}};
    state->lock()->selected = 0;  // 词20, the only row of the second page
    e.run();
    EXPECT_EQ(state->get().message, e.message) << e.edit;
    EXPECT_EQ(state->get().page, 1u) << e.edit << ": a refused deletion leaves the page where it was";
  }
  // No whitelist add took place, and the dictionary still holds the 22 phrases from SetUp.
  EXPECT_EQ(whitelist_adds, 0);
  EXPECT_EQ(fake.phrases.size(), 22u);
}

}  // namespace
}  // namespace tarnel
