// The typist's table: sequences of keys typed through the real text service
// with the shipped dictionary, and what the document holds afterwards. One
// row per line; a new case is a new row.
//
// Keys are written as typed: a-z, 0-9, ' ' (Space), and , . ; ' - = / as the
// keys that carry them; named keys in braces: {Enter} {Bs} {Esc} {PgUp}
// {PgDn} {Caps} {Left} {Right} {Up} {Down} {Home} {End} {Del} {Tab} and the
// keypad digits {Num0}..{Num9}, the keypad's {NumDot} {NumPlus} {NumMinus}
// {NumStar} {NumSlash}, with *N to press one N times ({PgDn*12});
// {AppEnds} is no key: the application ends the composition there.
//
// Rows run in order in one process (what one row learns, the next sees),
// except the rows typed at once after activation: each of those runs in a
// fresh process of its own, where the engine has not loaded yet (and, for
// some, another program holds the dictionary locked for a few seconds).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/wide_win.h"
#include "scenario_support.h"
#include "userdict_window/user_dict_window_win.h"

namespace tsf_host {
namespace {

enum class Start {
  Loaded,  // the engine has loaded before the first key
  AtOnce,  // the keys follow activation at once, in a fresh process
};

struct Row {
  const char* keys;
  const char* text;            // the document afterwards, before what is composing
  const char* composing = "";  // the letters still composing afterwards, at the document's end
  Start start = Start::Loaded;
  int held_seconds = 0;        // AtOnce: another program holds the dictionary this long from activation
};

// clang-format off
const Row kRows[] = {
    // Typing at once after activation: nothing typed while the engine loads is lost.
    {"women ", "我们", "", Start::AtOnce},
    {"nihao", "", "nihao", Start::AtOnce},
    {"zhongguo ", "中国", "", Start::AtOnce},
    // Latin letters with digits go in as typed.
    {"html5", "html5"},
    {"win10", "win10"},
    {"top10", "top10"},
    {"iphone15", "iphone15"},
    {"abc123", "abc123"},
    // qq reads as initials, and a digit after initials chooses (zgr2): 1 takes
    // the first candidate shown, the digits after it go in as digits.
    {"qq123", "全球23"},
    {"hello1", "hello1"},
    {"html5 nihao ", "html5你好"},
    // After pinyin a digit chooses among the shown candidates; past them it is eaten.
    {"nihao1", "你好"},
    {"ni9", "", "ni"},
    // A URL-like text: www reads as initials (万维网), so '.' turns its page;
    // after the raw letters that follow, '.' is punctuation.
    {"www.example.com", "wwwexample。", "com"},
    // Punctuation after a word whose list has several pages: ',' on the first
    // page commits, '.' turns the page.
    {"nihao,", "你好，"},
    {"nihao.", "", "nihao"},
    // Punctuation after a half-typed syllable: what the window showed, then the letters as typed.
    {"nihaozh,", "你好zh，"},
    {"womeny,", "我们y，"},
    {"xiexienim,", "谢谢你m，"},
    {"jintianw,", "今天w，"},
    {"woxihuanzho,", "我喜欢zho，"},
    {"nihaowe,", "你好we，"},
    // A clause corrected by picks comes back corrected; the one learned wrongly before stays behind it.
    {"youdianleile ", "有点类了"},
    {"youdianleile2{PgDn}3 ", "有点累了"},  // 有点, 累, 了
    {"youdianleile ", "有点累了"},
    {"duochuandianyifu ", "多舛点衣服"},
    {"duochuandianyifu34 ", "多穿点衣服"},  // 多, 穿, 点衣服
    {"duochuandianyifu ", "多穿点衣服"},
    // e and o inside clauses read as e and o (额 outweighs 饿, and the
    // dictionary has no 饿了), never as the en or ou they begin (恩, 偶).
    {"woele ", "我额了"},
    {"eleba ", "额了吧"},
    {"oshizheyanga ", "哦是这样啊"},
    // Breaks, and the words that begin the letters on them, second after the
    // sentence: 平安 (ping'an), 反感 (fan'gan) and never 方案 (fang'an).
    {"xi'an ", "西安"},
    {"ping'an'de2 ", "平安的"},
    {"fan'gan'shi2 ", "反感是"},
    // The sentence that leads covers full syllables only; the unfinished one stays composing.
    {"woxihuanzho ", "我喜欢", "zho"},
    {"nihaowe ", "你好", "we"},
    {"womeny ", "我们", "y"},
    // The syllables before the one being typed stay whole: none lends it a letter.
    {"wokanguoz ", "我看过", "z"},
    {"renmingongheguoj ", "人民共和国", "j"},
    {"xingongzuoj ", "新工作", "j"},
    // A word that covers a half-typed last syllable takes all the letters.
    {"jintia ", "今天"},
    // A whole last syllable reads as typed: 南极, not 南京 (nanjing), wherever
    // it stands; it grows only where the reading as typed is far rarer (浸提
    // against 今天).
    {"nanji ", "南极"},
    {"qubeiji ", "去北极"},
    {"jinti1", "今天"},
    // A whole last syllable that may still grow keeps the first candidate of
    // the syllables before it where the longer word only adds to it and weighs
    // little (在编 of zaibi, on the way to 在变量): Space takes 在, bi composes on.
    {"zaibi ", "在", "bi"},
    // A cut reading wins only where it reads better: hen an, not he nan;
    // zhen an, not zhe nan; jing ai (敬爱), not jin gai (最近该).
    {"zhelihenanjing ", "这里很安静"},
    {"tahenanjing ", "他很安静"},
    {"zhenanjing ", "真安静"},
    {"ninshiwozuijingaidelaoshi ", "您是我最敬爱的老师"},
    // Where the syllables read a word both ways, the words alone decide:
    // min gan (敏感), not ming an (命案); xi nan (西南), not xin an (新安).
    {"tahenmingan ", "他很敏感"},
    {"zaixinan ", "在西南"},
    // A syllable break is a cut the sentence reads across: ti'an is 提案, not 提按.
    {"zhegeti'anhenhao ", "这个提案很好"},
    // After 我 is chosen (4, behind 我们该走了 我们该 我们), the first page of
    // the rest offers 们 (5) of the reading the leading one (meng ai: 蒙爱走了
    // 蒙爱 梦 猛) leaves out, and choosing it leaves gai for the rest.
    {"womengaizoule45 ", "我们该走了"},
    // Two words of two or more syllables may meet at a vowel: Space alone
    // gives 一起|安装 and 自己|安排, while a single syllable keeps its own word
    // (先生, not 西 + 安生).
    {"womenyiqianzhuangruanjian ", "我们一起安装软件"},
    {"nizijianpaiba ", "你自己安排吧"},
    {"xiansheng ", "先生"},
    // A reading split at a vowel is reached by picks too: after 我们 (2,
    // behind the clause the row above taught) the first page of the rest
    // offers 一起 of yi qi an (4), which leaves anzhuang… composing, and Space
    // finishes it; so do 你 and 自己 of ni zi ji an, and 提案 of ti an.
    {"womenyiqianzhuangruanjian24 ", "我们一起安装软件"},
    {"nizijianpaiba33 ", "你自己安排吧"},
    {"zhegetianhenhao35 ", "这个提案很好"},
    // Letters that split two ways are read both ways and the words decide:
    // men gai and hen gan, not meng ai and heng an.
    {"womengaizoule ", "我们该走了"},
    {"wohengandong ", "我很感动"},
    // The sentence in front of the engine's fifty takes the place of its
    // last: the tenth page is the last one, and no eleventh is shown.
    {"yaoshilema{PgDn*10}1", "么", "shilema"},
    // Page keys are eaten while composing, whether or not the page moves.
    {"ni{PgUp}", "", "ni"},
    {"ni{PgDn*40}", "", "ni"},
    {"html{PgDn}", "", "html"},
    // Keys beside the composition: while letters compose nothing moves the
    // caret or edits the document (each key pressed while composing must be
    // eaten); with nothing composing they are the application's (type_row).
    {"nihao{Left}{Right}{Up}{Down}{Home}{End}{Del}{Tab}", "", "nihao"},
    {"nihao{Left}{Left}{Bs}", "", "niha"},
    {"nihao{Del}{Tab} ", "你好"},
    {"{Left}{Right}{Up}{Down}{Home}{End}{Del}{Tab}{Num1}", ""},
    {"nihao {Tab}{Num5}{Left}", "你好"},
    // Keypad digits choose as the top-row digits do; past the page they are eaten.
    {"nihao{Num1}", "你好"},
    {"ni{Num9}", "", "ni"},
    {"html{Num5}", "html5"},
    // The keypad's '.' and operators never reach the document beside the
    // composition: the first candidate goes in, then the full stop or the operator.
    {"nihao{NumDot}", "你好。"},
    {"women{NumPlus}", "我们+"},
    {"nihaozh{NumDot}", "你好zh。"},
    {"html{NumDot}", "html。"},
    {"{NumDot}{NumPlus}{NumMinus}{NumStar}{NumSlash}", ""},
    // The application ends the composition: its letters stay as typed, and
    // no candidate window is left for them (check_row).
    {"beijing{AppEnds}", "beijing"},
    // Typed at once while another program holds the dictionary: nothing typed
    // is lost, the keys are applied in order once it opens, and only the
    // first key waits. Held longer than the engine waits for a lock, the
    // dictionary is opened again without a key. A digit typed before any page
    // was drawn chooses nothing: it goes in as typed.
    {"women ", "我们", "", Start::AtOnce, 4},
    {"nihao ", "你好", "", Start::AtOnce, 7},
    {"women2", "women2", "", Start::AtOnce, 4},
};
// clang-format on

struct NamedKey {
  std::string_view name;
  WORD vk;
};
// Not a key: the application ends the composition.
constexpr WORD kAppEnds = 0xFFFF;
constexpr NamedKey kNamedKeys[] = {
    {"Enter", VK_RETURN}, {"Bs", VK_BACK},     {"Esc", VK_ESCAPE},  {"PgUp", VK_PRIOR},   {"PgDn", VK_NEXT},
    {"Caps", VK_CAPITAL}, {"Left", VK_LEFT},   {"Right", VK_RIGHT}, {"Up", VK_UP},        {"Down", VK_DOWN},
    {"Home", VK_HOME},    {"End", VK_END},     {"Del", VK_DELETE},  {"Tab", VK_TAB},      {"Num0", VK_NUMPAD0},
    {"Num1", VK_NUMPAD1}, {"Num2", VK_NUMPAD2}, {"Num3", VK_NUMPAD3}, {"Num4", VK_NUMPAD4}, {"Num5", VK_NUMPAD5},
    {"Num6", VK_NUMPAD6}, {"Num7", VK_NUMPAD7}, {"Num8", VK_NUMPAD8}, {"Num9", VK_NUMPAD9}, {"NumDot", VK_DECIMAL},
    {"NumPlus", VK_ADD},  {"NumMinus", VK_SUBTRACT}, {"NumStar", VK_MULTIPLY}, {"NumSlash", VK_DIVIDE},
    {"AppEnds", kAppEnds}};

// Keys that move the caret or edit the document, and the keypad: with
// nothing composing they go on to the application.
bool application_key(WORD vk) {
  return (vk >= VK_END && vk <= VK_DOWN) || vk == VK_DELETE || vk == VK_TAB ||
         (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE);
}

WORD key_of(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<WORD>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return static_cast<WORD>(c);
  switch (c) {
    case ' ': return VK_SPACE;
    case ',': return VK_OEM_COMMA;
    case '.': return VK_OEM_PERIOD;
    case ';': return VK_OEM_1;
    case '\'': return VK_OEM_7;
    case '-': return VK_OEM_MINUS;
    case '=': return VK_OEM_PLUS;
    case '/': return VK_OEM_2;
    default: return 0;
  }
}

// The keys of a row, in order; an unknown key fails the row.
std::vector<WORD> keys_of(std::string_view written) {
  std::vector<WORD> keys;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '{') {
      const WORD vk = key_of(written[i]);
      EXPECT_NE(vk, 0) << "unknown key '" << written[i] << "'";
      keys.push_back(vk);
      continue;
    }
    const std::size_t close = written.find('}', i);
    std::string_view name = written.substr(i + 1, close - i - 1);
    int times = 1;
    if (const std::size_t star = name.find('*'); star != std::string_view::npos) {
      times = std::atoi(std::string(name.substr(star + 1)).c_str());
      name = name.substr(0, star);
    }
    WORD vk = 0;
    for (const NamedKey& k : kNamedKeys)
      if (k.name == name) vk = k.vk;
    EXPECT_NE(vk, 0) << "unknown key {" << name << "}";
    keys.insert(keys.end(), times, vk);
    i = close;
  }
  return keys;
}

bool row_done(const Driver& d, const Row& row) {
  return d.text() == std::string(row.text) + row.composing && d.composition() == row.composing;
}

// Types the row into an empty document; failures are reported, not thrown.
void type_row(Driver& d, const Row& row) {
  d.context->set_text(u"", 0);
  bool first = true;
  for (WORD vk : keys_of(row.keys)) {
    if (vk == kAppEnds) {
      d.context->terminate_composition();
      d.pump();
      continue;
    }
    const bool composing = !d.composition().empty();
    const auto started = std::chrono::steady_clock::now();
    const KeyResult r = d.press(vk);
    // Only the first key typed while the engine loads may wait for it (up to
    // 2 s); the bound leaves room for a loaded machine.
    if (row.start == Start::AtOnce && !std::exchange(first, false)) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500))
          << "key " << vk << " waited";
    }
    // A key pressed beside an open composition must not reach the application.
    if (composing) {
      EXPECT_TRUE(r.eaten) << "key " << vk << " went on to the application while composing";
    } else if (application_key(vk)) {
      EXPECT_FALSE(r.claimed || r.eaten) << "key " << vk << " did not go on to the application";
    }
  }
  // Keys kept while the dictionary was held are applied once it opens, without another key.
  for (int waited = 0; row.held_seconds > 0 && !row_done(d, row) && waited < 30000; waited += 20) {
    Sleep(20);
    d.pump();
  }
  EXPECT_EQ(d.text(), std::string(row.text) + row.composing);
  EXPECT_EQ(d.composition(), row.composing);
  // No window is left for letters that no longer compose.
  if (std::string_view(row.composing).empty()) {
    EXPECT_EQ(visible_candidate_window(), nullptr);
  }
}

void check_row(Driver& d, const Row& row) {
  SCOPED_TRACE(std::string("keys \"") + row.keys + "\"");
  type_row(d, row);
  // Nothing is left composing for the next row.
  d.press(VK_ESCAPE);
}

// Where the copy of the dictionary that a row holds lies; the process that
// ran the row removes it (the row's own process keeps it open to its end).
std::filesystem::path held_folder(std::size_t row) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::filesystem::path(temp) / ("tarnel_held_dictionary_row" + std::to_string(row));
}

// Another program (engine_db_writer beside this one) holding a copy of the
// dictionary locked against readers too, as a database browser or the sqlite3
// shell does; the text service is pointed at the copy.
class HeldDictionary {
 public:
  HeldDictionary(const std::filesystem::path& folder, int seconds) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "ciku.db", ready = folder / "lock_state";
    if (!CopyFileW(ciku_path().c_str(), copy.c_str(), FALSE)) return;
    set_env(L"TARNEL_CIKU_DB", copy.wstring());
    std::wstring line = L"\"" + exe_dir() + L"\\engine_db_writer.exe\" hold \"" + copy.wstring() +
                        L"\" everyone " + std::to_wstring(seconds) + L" \"" + ready.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi_))
      return;
    for (int i = 0; i < 1500 && !held_; ++i) {
      std::ifstream state(ready);
      std::string word;
      held_ = state >> word && word == "locked";
      if (!held_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HeldDictionary() {
    if (pi_.hProcess) {
      WaitForSingleObject(pi_.hProcess, INFINITE);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
  }
  bool held() const { return held_; }

 private:
  PROCESS_INFORMATION pi_{};
  bool held_ = false;
};

class TypistTable : public TypingScenario {
 protected:
  void SetUp() override {
    if (in_self_child()) GTEST_SKIP() << "the child types one row at once after activation";
    TypingScenario::SetUp();
  }
};

TEST_F(TypistTable, TypedWithTheEngineLoaded) {
  for (const Row& row : kRows)
    if (row.start == Start::Loaded) check_row(d, row);
}

// Words saved in the word manager, then typed: an abbreviation saved there
// is what typing its letters offers first, in the engine that typed before
// the save and in a fresh one.
struct SavedRow {
  const wchar_t* word;
  const wchar_t* pinyin;
  Row typed;
};
const SavedRow kSavedRows[] = {
    {L"北大", L"bd", {"bd ", "北大"}},
    {L"知乎", L"zh", {"zh ", "知乎"}},
    // One letter too: the word saved under it leads, ahead of the characters the letter begins.
    {L"复旦", L"f", {"f ", "复旦"}},
};

// Runs the calling test again in a process of its own, with `variable` set,
// where the text service reads a copy of the dictionary in a folder of the
// temp folder (removed once the child has run): the copy's path in that child;
// none in the parent, and in a child run for another test.
std::optional<std::filesystem::path> in_own_process_with_copy(const wchar_t* variable, const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / name;
  std::error_code ignored;
  if (!in_self_child()) {
    set_env(variable, L"1");
    EXPECT_EQ(run_self_as_child(), 0) << "the rows failed in their own process (its output is above)";
    SetEnvironmentVariableW(variable, nullptr);
    std::filesystem::remove_all(folder, ignored);
    return std::nullopt;
  }
  if (GetEnvironmentVariableW(variable, nullptr, 0) == 0) return std::nullopt;
  use_build_engine();
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "ciku.db";
  if (!CopyFileW(ciku_path().c_str(), copy.c_str(), FALSE)) {
    ADD_FAILURE() << "the dictionary was not copied";
    return std::nullopt;
  }
  set_env(L"TARNEL_CIKU_DB", copy.wstring());
  return copy;
}

constexpr wchar_t kSavedVariable[] = L"TARNEL_TYPIST_SAVED";

// In a process of its own: the engine typing loads stays on its dictionary,
// a copy here, which the save changes.
TEST(TypistTableSaved, WordsSavedInTheWordManagerAreTyped) {
  const std::optional<std::filesystem::path> copy = in_own_process_with_copy(kSavedVariable, L"tarnel_typist_saved");
  if (!copy) {
    if (in_self_child()) GTEST_SKIP() << "the child types another row";
    return;
  }
  {
    Driver d;
    ASSERT_TRUE(d.tip);
    ASSERT_EQ(d.activate(), S_OK);
    ASSERT_TRUE(d.wait_for_engine());
    check_row(d, {"bd", "", "bd"});  // the engine has read the letters before the save (and learned nothing)
    tarnel::open_user_dict_window();
    HWND manager = FindWindowW(tarnel::kUserDictClass, nullptr);
    ASSERT_NE(manager, nullptr);
    for (const SavedRow& row : kSavedRows) {
      SetDlgItemTextW(manager, tarnel::kDictWordBox, row.word);
      SetDlgItemTextW(manager, tarnel::kDictPinyinBox, row.pinyin);
      SetDlgItemTextW(manager, tarnel::kDictWeightBox, L"1");
      SendMessageW(manager, WM_COMMAND, MAKEWPARAM(tarnel::kDictSaveButton, 0), 0);
      EXPECT_TRUE(tarnel::user_dict_state()->get().message.starts_with("已保存")) << tarnel::user_dict_state()->get().message;
    }
    tarnel::close_user_dict_window();
    d.pump();
    for (const SavedRow& row : kSavedRows) check_row(d, row.typed);
    d.deactivate();
  }
  EngineProbe fresh(copy->wstring());
  ASSERT_TRUE(fresh.ok());
  for (const SavedRow& row : kSavedRows) {
    const std::vector<std::string> words = fresh.words(tarnel::from_wide(row.pinyin));
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), row.typed.text);
  }
}

// Rows typed with fuzzy finals on (an_ang and en_eng in the fuzzy.txt beside
// a copy of the dictionary), in a process of their own: the letters of one
// reading also offer the other's characters, and a pick takes the letters of
// the word's own reading.
const Row kFuzzyRows[] = {
    // 反 (fan), on the second page of fangan (fang an beside fan gan): gan is left.
    {"fangan{PgDn}3", "反", "gan"},
    // 们 (men) of mengai (meng ai beside men gai): gai is left.
    {"mengai4", "们", "gai"},
};

constexpr wchar_t kFuzzyVariable[] = L"TARNEL_TYPIST_FUZZY";

TEST(TypistTableFuzzy, APickTakesTheLettersOfItsOwnReading) {
  const std::optional<std::filesystem::path> copy = in_own_process_with_copy(kFuzzyVariable, L"tarnel_typist_fuzzy");
  if (!copy) {
    if (in_self_child()) GTEST_SKIP() << "the child types another row";
    return;
  }
  std::ofstream(copy->parent_path() / "fuzzy.txt") << "an_ang\nen_eng\n";
  Driver d;
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
  for (const Row& row : kFuzzyRows) check_row(d, row);
  d.deactivate();
}

// The engine's exported sentence for letters ending in a syllable still being
// typed reads the whole syllables before it as syllables, as the window shows
// them, then the letters after them; never a chain of initials over them.
TEST_F(TypistTable, TheExportedSentenceReadsTheWholeSyllablesFirst) {
  const struct {
    const char* letters;
    const char* whole;
  } cases[] = {{"nihaoz", "你好"}, {"xingongzuoj", "新工作"}, {"wokanguoz", "我看过"}};
  for (const auto& c : cases) {
    const std::string sentence = probe.sentence(c.letters);
    EXPECT_TRUE(sentence.starts_with(c.whole) && sentence.size() > std::string_view(c.whole).size())
        << c.letters << ": " << sentence;
  }
}

constexpr wchar_t kRowVariable[] = L"TARNEL_TYPIST_ROW";

// Each row in a fresh process: the engine starts loading at activation and
// the first key comes at once.
TEST(TypistTableAtOnce, TypedRightAfterActivation) {
  if (!in_self_child()) {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
      if (kRows[i].start != Start::AtOnce) continue;
      SCOPED_TRACE(kRows[i].keys);
      set_env(kRowVariable, std::to_wstring(i));
      EXPECT_EQ(run_self_as_child(), 0) << "the row failed in its own process (its output is above)";
      std::error_code ignored;
      std::filesystem::remove_all(held_folder(i), ignored);
    }
    SetEnvironmentVariableW(kRowVariable, nullptr);
    return;
  }
  wchar_t index[16] = {};
  if (GetEnvironmentVariableW(kRowVariable, index, 16) == 0) GTEST_SKIP() << "the child saves words in the word manager";
  const std::size_t i = std::wcstoul(index, nullptr, 10);
  const Row& row = kRows[i];
  use_build_engine();
  std::optional<HeldDictionary> holder;
  if (row.held_seconds > 0) {
    ASSERT_TRUE(holder.emplace(held_folder(i), row.held_seconds).held()) << "the dictionary was not held";
  }
  Driver d;
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  check_row(d, row);
  d.deactivate();
}

}  // namespace
}  // namespace tsf_host
