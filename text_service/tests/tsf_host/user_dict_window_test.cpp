// The user-dictionary window driven like a user does, with real mouse clicks
// and typed keys: search, block a word (the engine then hides it), pin a word,
// save a word and delete it again. It works on a copy of the dictionary. The
// window with its search results is kept as a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "scenario_support.h"
#include "screen_capture.h"
#include "user_db_lock.h"
#include "base/platform.h"
#include "common/wide_win.h"
#include "db/recovery_pending.h"
#include "userdict_window/user_dict_window_win.h"

namespace tsf_host {
namespace {

using namespace tarnel;

void send(std::vector<INPUT> inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

void click_screen(POINT p) {
  const int w = GetSystemMetrics(SM_CXSCREEN) - 1, h = GetSystemMetrics(SM_CYSCREEN) - 1;
  INPUT in[3] = {};
  for (auto& i : in) {
    i.type = INPUT_MOUSE;
    i.mi.dx = p.x * 65535 / w;
    i.mi.dy = p.y * 65535 / h;
  }
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  send({in[0], in[1], in[2]});
  pump_for(150);
}

void click_client(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  click_screen(p);
}

void click_control(HWND hwnd, int id) {
  RECT rc{};
  GetWindowRect(GetDlgItem(hwnd, id), &rc);
  click_screen({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

INPUT key(WORD vk, bool up) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = vk;
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return i;
}

void press(WORD vk) {
  send({key(vk, false), key(vk, true)});
  pump_for(50);
}

void type_text(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wScan = c;
    down.ki.dwFlags = KEYEVENTF_UNICODE;
    INPUT up = down;
    up.ki.dwFlags |= KEYEVENTF_KEYUP;
    inputs.push_back(down);
    inputs.push_back(up);
  }
  send(inputs);
  pump_for(150);
}

// Clicks into a box, selects what it holds and types over it.
void fill_box(HWND hwnd, int id, const std::wstring& text) {
  click_control(hwnd, id);
  press(VK_END);
  send({key(VK_SHIFT, false), key(VK_HOME, false), key(VK_HOME, true), key(VK_SHIFT, true)});
  pump_for(50);
  press(VK_DELETE);
  type_text(text);
}

std::wstring box_text(HWND hwnd, int id) {
  wchar_t buf[256] = {};
  GetWindowTextW(GetDlgItem(hwnd, id), buf, 256);
  return buf;
}

// A second engine on the copied dictionary: what typing would offer.
class Probe {
 public:
  explicit Probe(const std::string& db) {
    module_ = LoadLibraryW((exe_dir() + L"\\tarnel_ime.dll").c_str());
    auto load = reinterpret_cast<void* (*)(const char*, int)>(reinterpret_cast<void*>(GetProcAddress(module_, "tarnel_ime_load")));
    query_ = reinterpret_cast<char* (*)(void*, const char*)>(reinterpret_cast<void*>(GetProcAddress(module_, "tarnel_ime_query")));
    free_string_ = reinterpret_cast<void (*)(char*)>(reinterpret_cast<void*>(GetProcAddress(module_, "tarnel_ime_free_string")));
    free_ = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(GetProcAddress(module_, "tarnel_ime_free")));
    learn_ = reinterpret_cast<void (*)(void*, const char*, const char*)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "tarnel_ime_learn")));
    engine_ = load(db.c_str(), 1);
  }
  ~Probe() {
    if (engine_) free_(engine_);
  }
  std::string candidates(const std::string& letters) {
    char* r = query_(engine_, letters.c_str());
    std::string out = r ? r : "";
    if (r) free_string_(r);
    return out;
  }
  bool ok() const { return engine_ != nullptr; }
  // What Space on a candidate does: the engine learns the word for the letters.
  void learn(const std::string& letters, const std::string& word) { learn_(engine_, letters.c_str(), word.c_str()); }
  std::string first_word(const std::string& letters) {
    const auto words = tarnel::test::string_fields(candidates(letters), "word");
    return words.empty() ? "" : words.front();
  }

 private:
  HMODULE module_ = nullptr;
  void* engine_ = nullptr;
  char* (*query_)(void*, const char*) = nullptr;
  void (*free_string_)(char*) = nullptr;
  void (*free_)(void*) = nullptr;
  void (*learn_)(void*, const char*, const char*) = nullptr;
};

std::string quoted_word(const std::string& w) { return "\"word\":\"" + w + "\""; }

// The confirmation is modal: OK it from another thread once it shows.
std::thread confirm_when_shown(const wchar_t* caption) {
  return std::thread([caption] {
    for (int i = 0; i < 100; ++i) {
      HWND box = FindWindowW(L"#32770", caption);
      if (box) {
        SetForegroundWindow(box);
        Sleep(100);
        INPUT enter[2] = {key(VK_RETURN, false), key(VK_RETURN, true)};
        SendInput(2, enter, sizeof(INPUT));
        return;
      }
      Sleep(50);
    }
  });
}

// One private copy of the dictionary for the suite (the window edits the main
// dictionary, and the management engine stays open on it for the process) and
// a fresh user database.
class UserDictWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_build_engine();
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    stem = L"tarnel_userdict_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount());
    db = std::wstring(temp) + stem + L".db";
    user_dir = std::wstring(temp) + stem;
    CreateDirectoryW(user_dir.c_str(), nullptr);
    set_env(L"TARNEL_IME_DATA", user_dir);
    copied = CopyFileW(ciku_path().c_str(), db.c_str(), FALSE) != 0;
    set_env(L"TARNEL_CIKU_DB", db);
    db_utf8 = from_wide(db);
  }
  static void TearDownTestSuite() {
    DeleteFileW(db.c_str());
    DeleteFileW((user_dir + L"\\" + stem + L".user.db").c_str());
    RemoveDirectoryW(user_dir.c_str());
  }
  void SetUp() override { ASSERT_TRUE(copied); }

  static inline std::wstring stem, db, user_dir;
  static inline std::string db_utf8;
  static inline bool copied = false;
};

TEST_F(UserDictWindow, SearchBlockPinSaveAndDeleteWithMouseAndKeys) {
  open_user_dict_window();
  HWND hwnd = FindWindowW(kUserDictClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  pump_for(300);
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 800);
  // The frame is what AdjustWindowRectEx gives for the style; the system adds a caption to it.
  EXPECT_LE(client.bottom, 560);
  EXPECT_GT(user_dict_state()->get().total, 1000u) << "the whole dictionary is listed";

  // Search by pinyin prefix.
  fill_box(hwnd, kDictSearchBox, L"nihao");
  click_control(hwnd, kDictSearchButton);
  auto s = user_dict_state()->get();
  EXPECT_EQ(s.query, "nihao");
  ASSERT_FALSE(s.rows.empty());
  for (const auto& r : s.rows) EXPECT_EQ(r.key.rfind("nihao", 0), 0u) << r.key;
  const std::string blocked = s.rows[0].value;
  const std::string pinned = s.rows.size() > 1 ? s.rows[1].value : s.rows[0].value;

  Probe probe(db_utf8);
  ASSERT_TRUE(probe.ok());
  ASSERT_NE(probe.candidates("nihao").find(quoted_word(blocked)), std::string::npos);

  // Select the first row with the mouse: the boxes take its word, pinyin and weight.
  click_client(hwnd, 100, 116 + 14);
  EXPECT_EQ(user_dict_state()->get().selected, 0u);
  EXPECT_EQ(from_wide(box_text(hwnd, kDictWordBox)), blocked);
  EXPECT_EQ(from_wide(box_text(hwnd, kDictWeightBox)), std::to_string(s.rows[0].weight));

  // Block it: the engine no longer offers it.
  click_control(hwnd, kDictBlockButton);
  s = user_dict_state()->get();
  EXPECT_EQ(s.message, "已屏蔽「" + blocked + "」");
  EXPECT_TRUE(s.rows[0].blocked);
  EXPECT_EQ(probe.candidates("nihao").find(quoted_word(blocked)), std::string::npos);

  // Pin the second row.
  click_client(hwnd, 100, 116 + 28 + 14);
  click_control(hwnd, kDictPinButton);
  s = user_dict_state()->get();
  EXPECT_EQ(s.message, "已置顶「" + pinned + "」");
  EXPECT_EQ(s.pinned_words, std::vector<std::string>{pinned});
  pump_for(300);
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  RgbImage shot;
  EXPECT_TRUE(save_screenshot({frame.left - 10, frame.top - 10, frame.right + 10, frame.bottom + 10}, L"user_dict_window.png",
                              &shot));
  // Readable at 800 x 560: the blocked first row is drawn in a grey well darker
  // than the frame lines, and the status line holds the counts and the message
  // side by side, neither cut.
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const int dx = origin.x - (frame.left - 10), dy = origin.y - (frame.top - 10);
  EXPECT_GT(count(shot, {dx + 12, dy + 116, dx + 760, dy + 144}, [](Rgb c) { return c.r + c.g + c.b < 480; }), 30);
  {
    HDC dc = GetDC(hwnd);
    HFONT font = CreateFontW(-17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei UI");
    HGDIOBJ old = SelectObject(dc, font);
    auto width = [dc](const std::string& text) {
      const std::wstring wide = to_wide(text);
      SIZE size{};
      GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
      return static_cast<int>(size.cx);
    };
    const int needed = width(user_dict_status_line(s)) + 12 + width(s.message);
    EXPECT_LE(needed, user_dict_layout(800, static_cast<int>(client.bottom)).status_line.width);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(hwnd, dc);
  }

  // Save a word of the user's own (pinyin typed in capitals, weight with a plus), find it, delete it.
  fill_box(hwnd, kDictWordBox, L"岚舟测试");
  fill_box(hwnd, kDictPinyinBox, L" LanZhouCeShi ");
  fill_box(hwnd, kDictWeightBox, L"+7");
  click_control(hwnd, kDictSaveButton);
  fill_box(hwnd, kDictSearchBox, L"lanzhouceshi");
  click_control(hwnd, kDictSearchButton);
  s = user_dict_state()->get();
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0], (DictRow{"lanzhouceshi", "岚舟测试", 7}));
  EXPECT_NE(probe.candidates("lanzhouceshi").find(quoted_word("岚舟测试")), std::string::npos);

  click_client(hwnd, 100, 116 + 14);
  std::thread answer = confirm_when_shown(L"删除主库词条");
  click_control(hwnd, kDictDeleteButton);
  answer.join();
  pump_for(200);
  s = user_dict_state()->get();
  EXPECT_TRUE(s.rows.empty());
  EXPECT_EQ(s.total, 0u);
  EXPECT_EQ(probe.candidates("lanzhouceshi").find(quoted_word("岚舟测试")), std::string::npos);

  // Opening again closes the window; the record then names none.
  open_user_dict_window();
  pump_for(100);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(user_dict_state()->get().open);
  EXPECT_EQ(user_dict_state()->get().window, nullptr);
  // Closing from another thread: the window's own thread destroys it and clears the record,
  // so the next open makes one new window.
  open_user_dict_window();
  HWND second = FindWindowW(kUserDictClass, nullptr);
  ASSERT_NE(second, nullptr);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    close_user_dict_window();
    closed = true;
  });
  for (int i = 0; i < 200 && !closed; ++i) pump_for(10);
  closer.join();
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(user_dict_state()->get().window, nullptr);
  EXPECT_FALSE(user_dict_state()->get().open);
  open_user_dict_window();
  HWND third = FindWindowW(kUserDictClass, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(user_dict_state()->get().window, third);
  close_user_dict_window();
  pump_for(50);
  EXPECT_FALSE(IsWindow(third));
}

// Words the user typed are shown and counted as learned; pinning one of the
// key's words puts it ahead of the learned one; saving checks the pinyin and
// says so; deleting a learned word stops it being offered; Enter, Tab and Esc
// work as in a dialog.
TEST_F(UserDictWindow, LearnedWordsPinningSavingAndDeletingWithTheKeyboard) {
  Probe probe(db_utf8);
  ASSERT_TRUE(probe.ok());
  probe.learn("shijian", "实践");
  ASSERT_EQ(probe.first_word("shijian"), "实践");

  open_user_dict_window();
  HWND hwnd = FindWindowW(kUserDictClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  pump_for(300);
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, kDictSearchBox)) << "the search box takes the typing first";

  // Enter in the search box searches.
  fill_box(hwnd, kDictSearchBox, L"shijian");
  press(VK_RETURN);
  auto s = user_dict_state()->get();
  EXPECT_EQ(s.query, "shijian");
  auto index_of = [&](const std::string& word) -> std::size_t {
    for (std::size_t i = 0; i < s.rows.size(); ++i)
      if (s.rows[i].value == word) return i;
    return s.rows.size();
  };
  const std::size_t learned = index_of("实践"), other = index_of("世间");
  ASSERT_LT(learned, s.rows.size());
  ASSERT_LT(other, 13u) << "世间 is visible on the first page";
  EXPECT_EQ(dict_row_word_text(s.rows[learned]), "[学] 实践");
  EXPECT_FALSE(s.rows[learned].pinned);
  const std::string counts = "置顶 " + std::to_string(s.pinned_words.size()) + " · 学过 1";
  EXPECT_NE(user_dict_status_line(s).find(counts), std::string::npos) << user_dict_status_line(s);

  // Pin 世间: typing shijian now offers it first, ahead of the learned 实践.
  click_client(hwnd, 100, kDictListTop + kDictRowHeight * static_cast<int>(other) + 14);
  click_control(hwnd, kDictPinButton);
  EXPECT_EQ(user_dict_state()->get().message, "已置顶「世间」");
  EXPECT_EQ(probe.first_word("shijian"), "世间");
  pump_for(300);
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  EXPECT_TRUE(save_screenshot({frame.left - 10, frame.top - 10, frame.right + 10, frame.bottom + 10},
                              L"user_dict_window_learned.png", nullptr));

  // Tab and Shift+Tab move between the boxes.
  click_control(hwnd, kDictWordBox);
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, kDictPinyinBox));
  send({key(VK_SHIFT, false), key(VK_TAB, false), key(VK_TAB, true), key(VK_SHIFT, true)});
  pump_for(50);
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, kDictWordBox));

  // Enter in a box saves; a pinyin that is no run of syllables and an empty
  // word are refused with a message; a save is confirmed.
  const std::uint64_t total = user_dict_state()->get().total;
  fill_box(hwnd, kDictWeightBox, L"5");
  for (const wchar_t* bad : {L"abc123", L"xqzv", L"测试"}) {
    fill_box(hwnd, kDictWordBox, L"岚舟删除");
    fill_box(hwnd, kDictPinyinBox, bad);
    press(VK_RETURN);
    EXPECT_EQ(user_dict_state()->get().message, "「" + from_wide(bad) + "」不是拼音:打这几个字母不出词");
  }
  fill_box(hwnd, kDictWordBox, L"");
  fill_box(hwnd, kDictPinyinBox, L"lanzhoushanchu");
  press(VK_RETURN);
  EXPECT_EQ(user_dict_state()->get().message, "保存需要「词语」和「拼音」两项");
  EXPECT_EQ(user_dict_state()->get().total, total);
  fill_box(hwnd, kDictWordBox, L"岚舟删除");
  press(VK_RETURN);
  EXPECT_EQ(user_dict_state()->get().message, "已保存「岚舟删除」(lanzhoushanchu, 词频 5)");

  // Delete a word the user has also typed: it is no longer offered.
  probe.learn("lanzhoushanchu", "岚舟删除");
  ASSERT_EQ(probe.first_word("lanzhoushanchu"), "岚舟删除");
  fill_box(hwnd, kDictSearchBox, L"lanzhoushanchu");
  press(VK_RETURN);
  ASSERT_EQ(user_dict_state()->get().rows.size(), 1u);
  click_client(hwnd, 100, kDictListTop + 14);
  std::thread answer = confirm_when_shown(L"删除主库词条");
  click_control(hwnd, kDictDeleteButton);
  answer.join();
  pump_for(200);
  EXPECT_EQ(probe.candidates("lanzhoushanchu").find(quoted_word("岚舟删除")), std::string::npos);

  // Esc closes the window.
  click_control(hwnd, kDictSearchBox);
  press(VK_ESCAPE);
  pump_for(100);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(user_dict_state()->get().open);
}

// A button's whole road through the window (its handler, the engine calls and
// the reload), pressed five times: the fastest and the slowest press, in
// milliseconds. None may wait out a lock (seconds); the fastest answers
// within the budget, the slower ones being a busy machine's scheduling and disk
// (on a loaded machine even the fastest of three was seen at 54 ms).
struct Presses {
  double fastest_ms = 1e9;
  double slowest_ms = 0;
};

Presses press_five_times(HWND hwnd, int id) {
  Presses p;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    p.fastest_ms = std::min(p.fastest_ms, ms);
    p.slowest_ms = std::max(p.slowest_ms, ms);
  }
  return p;
}

// The engine decides what typing offers for letters, initials included; a
// weight dialog leaves no older message on the status line; an emoji in a
// message is drawn as the panels draw emoji; while another program holds the
// user database, each button answers at once, busy where it needs the file.
TEST_F(UserDictWindow, TypingsRuleTheLatestMessageEmojiAndALockedUserDatabase) {
  Probe probe(db_utf8);
  ASSERT_TRUE(probe.ok());
  open_user_dict_window();
  HWND hwnd = FindWindowW(kUserDictClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  pump_for(300);

  // One rule with typing: what typing offers for the letters is saved, and
  // what is saved is what typing then offers first for them; 西安 under xian
  // is saved exactly when typing xian offers it.
  const bool xian_offers = probe.candidates("xian").find(quoted_word("西安")) != std::string::npos;
  const struct {
    const wchar_t* word;
    const wchar_t* pinyin;
    std::string message;
  } saves[] = {
      {L"北大", L"bd", "已保存「北大」(bd, 词频 5)"},
      {L"微信号", L"wxh", "已保存「微信号」(wxh, 词频 5)"},
      {L"北京大学", L"bd", "「北京大学」打 bd 时不会出现:bd 是 2 个字的首字母,词须是 2 个字(现为 4 个)"},
      {L"电脑", L"diann", "已保存「电脑」(diann, 词频 5)"},
      {L"好", L"hao'", "已保存「好」(hao', 词频 5)"},
      {L"西安", L"xian",
       xian_offers ? "已保存「西安」(xian, 词频 5)"
                   : "「西安」打 xian 时不会出现:拼音有 1 个音节,词须是 1 个字(现为 2 个)"},
  };
  fill_box(hwnd, kDictWeightBox, L"5");
  for (const auto& save : saves) {
    fill_box(hwnd, kDictWordBox, save.word);
    fill_box(hwnd, kDictPinyinBox, save.pinyin);
    press(VK_RETURN);
    EXPECT_EQ(user_dict_state()->get().message, save.message);
  }
  for (const auto& [letters, word] : {std::pair{"bd", "北大"}, {"wxh", "微信号"}, {"diann", "电脑"}, {"hao'", "好"}})
    EXPECT_EQ(probe.first_word(letters), word) << letters;

  // A long refusal leaves the counts whole; a search clears it, and so does
  // closing the window and opening it again.
  fill_box(hwnd, kDictWordBox, L"北京大学北京大学北京大学");
  fill_box(hwnd, kDictPinyinBox, L"bd");
  press(VK_RETURN);
  ASSERT_NE(user_dict_state()->get().message, "");
  pump_for(200);
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  EXPECT_TRUE(save_screenshot({frame.left - 10, frame.top - 10, frame.right + 10, frame.bottom + 10},
                              L"user_dict_window_long_message.png", nullptr));
  fill_box(hwnd, kDictSearchBox, L"bd");
  press(VK_RETURN);
  EXPECT_EQ(user_dict_state()->get().message, "");
  fill_box(hwnd, kDictPinyinBox, L"bd");  // Enter there saves: refused again
  press(VK_RETURN);
  ASSERT_NE(user_dict_state()->get().message, "");
  close_user_dict_window();
  pump_for(100);
  open_user_dict_window();
  hwnd = FindWindowW(kUserDictClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  pump_for(300);
  EXPECT_EQ(user_dict_state()->get().message, "");

  // The weight's rule is told in a dialog: the status line keeps no older message.
  fill_box(hwnd, kDictWeightBox, L"5");
  fill_box(hwnd, kDictWordBox, L"北京大学");
  fill_box(hwnd, kDictPinyinBox, L"bd");
  press(VK_RETURN);
  ASSERT_NE(user_dict_state()->get().message, "");
  fill_box(hwnd, kDictWeightBox, L"x");
  std::thread answer = confirm_when_shown(L"权重");
  press(VK_RETURN);
  answer.join();
  pump_for(200);
  EXPECT_EQ(user_dict_state()->get().message, "");

  // The word box draws the emoji as the status line does.
  fill_box(hwnd, kDictWordBox, L"\xD83D\xDE0A");  // 😊
  click_control(hwnd, kDictBlockButton);
  EXPECT_EQ(user_dict_state()->get().message, "已屏蔽「😊」");
  fill_box(hwnd, kDictWordBox, L"笑脸\xD83D\xDE0A好");
  pump_for(300);
  GetWindowRect(hwnd, &frame);
  EXPECT_TRUE(save_screenshot({frame.left - 10, frame.top - 10, frame.right + 10, frame.bottom + 10},
                              L"user_dict_window_emoji_message.png", nullptr));

  // Another program holds the user database: saving to the dictionary goes on;
  // what needs the user database is refused as busy, each press at once.
  fill_box(hwnd, kDictSearchBox, L"lanzhousuoding");
  press(VK_RETURN);
  fill_box(hwnd, kDictWordBox, L"岚舟锁定");
  fill_box(hwnd, kDictPinyinBox, L"lanzhousuoding");
  fill_box(hwnd, kDictWeightBox, L"5");
  UserDbLock lock(5);
  ASSERT_TRUE(lock.start(user_dir + L"\\" + stem + L".user.db"));
  const struct {
    int button;
    std::string message;
  } presses[] = {
      {kDictSaveButton, "已保存「岚舟锁定」(lanzhousuoding, 词频 5)"},
      {kDictBlockButton, "屏蔽「岚舟锁定」失败:用户词库正被其他程序占用，请稍后再试"},
      {kDictPinButton, "置顶「岚舟锁定」失败:用户词库正被其他程序占用，请稍后再试"},
      {kDictUnblockButton, "解除「岚舟锁定」失败:用户词库正被其他程序占用，请稍后再试"},
  };
  double slowest_fastest = 0, slowest = 0;
  for (const auto& p : presses) {
    user_dict_state()->lock()->selected.reset();  // the word box names the word
    const Presses timed = press_five_times(hwnd, p.button);
    EXPECT_LT(timed.fastest_ms, 50.0) << p.message;
    EXPECT_LT(timed.slowest_ms, 1000.0) << p.message;
    EXPECT_EQ(user_dict_state()->get().message, p.message);
    slowest_fastest = std::max(slowest_fastest, timed.fastest_ms);
    slowest = std::max(slowest, timed.slowest_ms);
  }
  RecordProperty("fastest_press_during_lock_ms_slowest_button", std::to_string(slowest_fastest));
  RecordProperty("slowest_press_during_lock_ms", std::to_string(slowest));
  ASSERT_EQ(user_dict_state()->get().rows.size(), 1u);
  click_client(hwnd, 100, kDictListTop + 14);
  answer = confirm_when_shown(L"删除主库词条");
  click_control(hwnd, kDictDeleteButton);
  answer.join();
  pump_for(200);
  EXPECT_TRUE(lock.held_now()) << "the presses outlasted the lock";
  EXPECT_EQ(user_dict_state()->get().message, "未删除「岚舟锁定」:用户词库正被其他程序占用，请稍后再试");
  EXPECT_EQ(user_dict_state()->get().rows.size(), 1u) << "nothing of the deletion was made";
  pump_for(200);
  GetWindowRect(hwnd, &frame);
  EXPECT_TRUE(save_screenshot({frame.left - 10, frame.top - 10, frame.right + 10, frame.bottom + 10},
                              L"user_dict_window_busy.png", nullptr));
  close_user_dict_window();
  pump_for(50);
}

// A damaged user database set aside, and the live one not recovered for a
// full disk: the window says all of it in Chinese on its own band, whole at
// the usual size and at the smallest, and leaves the status line alone.
TEST_F(UserDictWindow, ADamagedUserDatabaseIsToldWholeInChinese) {
  // The engine is loaded first: the notes are planted beside the database it made.
  open_user_dict_window();
  pump_for(200);
  close_user_dict_window();
  pump_for(100);
  const std::wstring user = user_dir + L"\\" + stem + L".user.db";
  const std::wstring set_aside = user + L".damaged";
  ASSERT_TRUE(CopyFileW(user.c_str(), set_aside.c_str(), FALSE));
  ASSERT_TRUE(
      write_recovery_pending(path_from_utf8(from_wide(user)), "the disk is full (40 KiB free, 312 KiB needed)").ok());

  open_user_dict_window();
  HWND hwnd = FindWindowW(kUserDictClass, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  pump_for(300);
  const UserDictState s = user_dict_state()->get();
  EXPECT_EQ(s.message, "") << "the note has a place of its own";
  for (const std::string& said :
       {"用户词库曾经损坏，损坏的文件已另存保留： " + from_wide(set_aside), "能读出的词都已放回 " + from_wide(user),
        "用户词库 " + from_wide(user) + " 已损坏，其中的词还没有恢复：磁盘空间不足（剩余 40 KiB，需要 312 KiB）",
        std::string("腾出磁盘空间后，下次加载时会自动恢复")})
    EXPECT_NE(s.note.find(said), std::string::npos) << said << "\n" << s.note;

  // Drawn on its band between the list and the status line, which still
  // shows the counts.
  const auto band = [](Rgb c) { return c == Rgb{253, 243, 230}; };
  const auto ink = [](Rgb c) { return c.r + c.g + c.b < 480; };
  for (const SIZE client : {SIZE{800, 560}, SIZE{624, 381}}) {
    RECT outer{0, 0, client.cx, client.cy};
    AdjustWindowRectEx(&outer, 0x008F0000, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    pump_for(300);
    RECT rc{};
    GetClientRect(hwnd, &rc);
    RECT frame{};
    GetWindowRect(hwnd, &frame);
    RgbImage shot;
    const std::wstring name =
        rc.right >= 800 ? L"user_dict_window_damaged_note.png" : L"user_dict_window_damaged_note_small.png";
    ASSERT_TRUE(
        save_screenshot({frame.left - 10, frame.top - 10, frame.right + 10, frame.bottom + 10}, name.c_str(), &shot));
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const int dx = origin.x - (frame.left - 10), dy = origin.y - (frame.top - 10);
    const UserDictLayout plain = user_dict_layout(rc.right, rc.bottom);
    // The band's rows, from the bottom of the list to the status line.
    int band_rows = 0;
    for (int y = kDictListTop; y < plain.status_line.y; ++y)
      band_rows += count(shot, {dx + 14, dy + y, dx + 16, dy + y + 1}, band) > 0;
    EXPECT_GE(band_rows, 4 * 22) << rc.right << "x" << rc.bottom << ": four lines at least";
    const Rect& line = plain.status_line;
    EXPECT_GT(count(shot, {dx + line.x, dy + line.y, dx + line.x + 120, dy + line.y + line.height}, ink), 30)
        << "the counts on the status line";
  }
  close_user_dict_window();
  pump_for(50);
  DeleteFileW(set_aside.c_str());
  DeleteFileW((user + L".recovery-pending").c_str());
}

}  // namespace
}  // namespace tsf_host
