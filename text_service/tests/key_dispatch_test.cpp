/*
 * Drives dispatch_key_down and resume_kept_keys from end to end against a recording host and a
 * fake typing engine. Each check covers both whether a key is eaten and the exact run of host
 * calls it causes. FakeHost turns every TSF edit, window change, status update and log line into a
 * short string, and it holds the mode flags that the dispatcher reads and flips. Fixture pairs
 * that host with an engine that has numbered candidates for "n" and "ni". Each test or table row
 * builds a fresh Fixture, so quote pairing, digit state and kept keys never carry over. Setup
 * typing is drained with take(), so only the key under test is compared.
 */
#include "keystroke/key_dispatch.h"

#include <gtest/gtest.h>

#include "fake_typing_engine.h"

namespace tarnel::keys {
namespace {

using Events = std::vector<std::string>;

// Records what the dispatcher asks of TSF and the windows, as short strings.
class FakeHost : public KeyRoadHost {
 public:
  // Switches a test flips directly. chinese and punct are the input and punctuation modes, and
  // context says whether a document is attached. edits_fail makes every edit and commit report
  // failure, although each one is still recorded.
  bool chinese = true, punct = true, pending = false, quote_open = true, context = true, edits_fail = false;
  // State the dispatcher consumes between keys: the quote flags say whether the next Chinese quote
  // opens, and after_digit says whether a digit came just before.
  bool single_open = true, after_digit = false;
  // The composition the dispatcher works on; with_input lends it out, and a successful commit_text
  // or end_composition clears it.
  InputState input;
  // Everything recorded since the last take(), in call order.
  Events events;

  bool chinese_mode() override { return chinese; }
  // Flips the mode and returns the new value, so a CapsLock press can be checked afterwards by
  // reading chinese.
  bool flip_chinese_mode() override { return chinese = !chinese; }
  bool chinese_punct() override { return punct; }
  void set_chinese_punct(bool on) override { punct = on; }
  // Reports a pending change once and clears it, so only the first key after it sees the change.
  bool take_pending_mode_change() override { return std::exchange(pending, false); }
  // Returns whether this quote opens, then flips the flag for the next quote; starting from true,
  // two presses give “ and then ”.
  bool take_double_quote_open() override { return std::exchange(quote_open, !quote_open); }
  bool take_single_quote_open() override { return std::exchange(single_open, !single_open); }
  // Consumed on read: the digit state lasts one key unless the dispatcher sets it again.
  bool take_after_digit() override { return std::exchange(after_digit, false); }
  void set_after_digit() override { after_digit = true; }
  void with_input(const std::function<void(InputState&)>& fn) override { fn(input); }
  void end_composition() override {
    events.push_back("end");
    input.reset();
  }
  bool has_context() override { return context; }
  // Logs the action name, plus the text when there is any, e.g. edit:commit:c0 or edit:cancel; the
  // names array is indexed by the enum value, so its order follows EditAction. The edit succeeds
  // only with a context and edits_fail off, but it is recorded either way.
  bool request_edit(EditAction a, const std::string& text) override {
    static const char* names[] = {"update", "commit", "end", "cancel"};
    events.push_back(std::string("edit:") + names[static_cast<int>(a)] + (text.empty() ? "" : ":" + text));
    return context && !edits_fail;
  }
  // Records before checking, so a refused commit still shows up in events; only a successful one
  // clears the composition, which lets tests see letters survive a failed write.
  bool commit_text(const std::string& text) override {
    events.push_back("commit:" + text);
    if (!context || edits_fail) return false;
    input.reset();
    return true;
  }
  void set_mode_compartments(bool on) override {
    events.push_back(on ? "compartments:cn" : "compartments:en");
  }
  // Counts how often the dispatcher asks to be called back once the engine settles; the tests then
  // call resume_kept_keys themselves.
  int resume_requests = 0;
  void resume_when_engine_settles() override { ++resume_requests; }
  void show_candidates() override { events.push_back("show"); }
  void hide_candidate_window() override { events.push_back("hide"); }
  void update_status_bar(bool cn, bool p) override {
    events.push_back(std::string("status:") + (cn ? "cn" : "en") + (p ? ",cnpunct" : ",ascii"));
  }
  void log(std::string_view line) override { events.push_back("log:" + std::string(line)); }
};

// Modifier sets for the tables. Ctrl and Alt combinations are written inline as {false, true,
// false} and {false, false, true}.
constexpr Modifiers kNone{};
constexpr Modifiers kShiftHeld{true, false, false};

struct Fixture {
  FakeHost host;
  testing::FakeTypingEngine engine;
  // Going by the checks below, typing "n" yields three candidates and "ni" twelve, named c0, c1
  // and so on. Two PageDowns take "ni" to page_start 10, so its pages start at 0, 5 and 10.
  Fixture() {
    engine.numbered("n", 3);
    engine.numbered("ni", 12);
  }
  // Returns whether the dispatcher ate the key (true) or let it go on to the application (false).
  bool press(VKey key, Modifiers mods = kNone) { return dispatch_key_down(key, mods, host, engine); }
  // Hands back the recorded events and empties the log, so each check sees only what happened
  // since the previous take.
  Events take() { return std::exchange(host.events, {}); }
  // Presses each lowercase letter as its uppercase virtual key ('n' becomes 'N') without Shift,
  // then drops the events so setup noise never reaches a comparison.
  void type(const std::string& letters) {
    for (char c : letters) press(static_cast<VKey>(c - 'a' + 'A'));
    take();
  }
};

// One row of the dispatch table: setup prepares a fresh Fixture, then key with mods is pressed
// once; eaten is the expected return value and events the full log of that one press.
struct KeyCase {
  const char* name;
  std::function<void(Fixture&)> setup;
  VKey key;
  Modifiers mods;
  bool eaten;
  Events events;
};

TEST(KeyDispatch, Cases) {
  auto english = [](Fixture& f) { f.host.chinese = false; };
  auto ascii_punct = [](Fixture& f) { f.host.punct = false; };
  auto typed_ni = [](Fixture& f) { f.type("ni"); };
  auto typed_n = [](Fixture& f) { f.type("n"); };
  // After "ni", two PageDowns move the page start from 0 to 5 to 10, the last page of twelve, so
  // the period and equals rows commit c10, that page's first candidate.
  auto last_page = [](Fixture& f) { f.type("ni"), f.press(kPageDown), f.press(kPageDown), f.take(); };
  // Gives "xq" an engine class before typing it. The rows using this setup expect it kept as
  // typed, so a digit joins it (xq5) instead of choosing.
  auto typed_raw = [](Fixture& f) { f.engine.classes["xq"] = 2, f.type("xq"); };
  auto nothing = [](Fixture&) {};
  // Stands in for a digit just committed. The rows using it expect ASCII '.', ',' and ':', but
  // still the Chinese '；' and '？'.
  auto after_digit = [](Fixture& f) { f.host.after_digit = true; };
  // Two shapes of commit appear below. A pick goes through a composition edit, logging edit:commit
  // and then hide. Settling punctuation hides first and writes with commit_text, so the mark
  // follows the word in one string such as c0，.
  const KeyCase cases[] = {
      {"english letter", english, 'A', kNone, true, {"commit:a"}},
      {"english shifted letter", english, 'A', kShiftHeld, true, {"commit:A"}},
      {"chinese shifted letter", nothing, 'A', kShiftHeld, true, {"commit:A"}},
      {"english punctuation passes", english, kComma, kNone, false, {}},
      {"english space passes", english, kSpace, kNone, false, {}},
      {"numpad digit picks beside the composition", typed_ni, 98, kNone, true, {"edit:commit:c1", "hide"}},
      {"shifted numpad digit picks too", typed_ni, 97, kShiftHeld, true, {"edit:commit:c0", "hide"}},
      {"numpad zero beside the composition is eaten", typed_ni, 96, kNone, true, {}},
      {"numpad digit after raw letters goes in with them", typed_raw, 101, kNone, true, {"edit:commit:xq5", "hide"}},
      {"numpad digit idle passes", nothing, 97, kNone, false, {}},
      // The keypad's '.' and operators end the composition with its first
      // candidate and follow it; with nothing composing they pass.
      {"numpad decimal beside the composition is the full stop", typed_ni, 110, kNone, true, {"hide", "commit:c0。"}},
      {"numpad decimal in ascii punctuation", [](Fixture& f) { f.host.punct = false, f.type("ni"); }, 110, kNone, true,
       {"hide", "commit:c0."}},
      {"numpad divide beside the composition follows the first candidate", typed_ni, 111, kNone, true,
       {"hide", "commit:c0/"}},
      {"numpad add beside the composition", typed_ni, 107, kNone, true, {"hide", "commit:c0+"}},
      {"numpad subtract beside the composition", typed_ni, 109, kNone, true, {"hide", "commit:c0-"}},
      {"numpad multiply beside the composition", typed_ni, 106, kNone, true, {"hide", "commit:c0*"}},
      {"numpad decimal after raw letters follows them as typed", typed_raw, 110, kNone, true, {"hide", "commit:xq。"}},
      {"numpad separator beside the composition is eaten", typed_ni, 108, kNone, true, {}},
      {"numpad decimal idle passes", nothing, 110, kNone, false, {}},
      {"numpad add idle passes", nothing, 107, kNone, false, {}},
      {"ctrl", typed_ni, 'C', {false, true, false}, false, {}},
      {"alt", typed_ni, 'F', {false, false, true}, false, {}},
      {"shift down", nothing, kShift, kShiftHeld, true, {"log:[tarnel_tsf] Shift DOWN"}},
      {"comma idle", nothing, kComma, kNone, true, {"commit:，"}},
      {"shift comma idle", nothing, kComma, kShiftHeld, true, {"commit:《"}},
      {"comma ascii", ascii_punct, kComma, kNone, true, {"commit:,"}},
      {"shift comma ascii", ascii_punct, kComma, kShiftHeld, true, {"commit:<"}},
      {"digit idle", nothing, '1', kNone, true, {"commit:1"}},
      {"shift digit idle", nothing, '1', kShiftHeld, true, {"commit:！"}},
      {"shift digit ascii", ascii_punct, '1', kShiftHeld, true, {"commit:!"}},
      {"shift digit with page commits first candidate then punctuation", typed_ni, '1', kShiftHeld, true,
       {"hide", "commit:c0！"}},
      {"period pages down", typed_ni, kPeriod, kNone, true, {"show"}},
      {"equals pages down", typed_ni, kEquals, kNone, true, {"show"}},
      {"comma on the first page commits the first candidate then itself", typed_ni, kComma, kNone, true,
       {"hide", "commit:c0，"}},
      {"minus on the first page commits the first candidate then itself", typed_ni, kMinus, kNone, true,
       {"hide", "commit:c0-"}},
      {"period on the last page commits that page's first candidate then itself", last_page, kPeriod, kNone,
       true, {"hide", "commit:c10。"}},
      {"equals on the last page commits that page's first candidate then itself", last_page, kEquals, kNone,
       true, {"hide", "commit:c10="}},
      {"period on a single page", typed_n, kPeriod, kNone, true, {"hide", "commit:c0。"}},
      {"comma after raw letters commits them as typed", typed_raw, kComma, kNone, true, {"hide", "commit:xq，"}},
      {"period after raw letters commits them as typed", typed_raw, kPeriod, kNone, true, {"hide", "commit:xq。"}},
      {"page up on first page is eaten", typed_ni, kPageUp, kNone, true, {}},
      {"page up idle passes", nothing, kPageUp, kNone, false, {}},
      {"digit after raw letters goes in with them", typed_raw, '5', kNone, true, {"edit:commit:xq5", "hide"}},
      {"zero after raw letters goes in with them", typed_raw, '0', kNone, true, {"edit:commit:xq0", "hide"}},
      {"page down pages", typed_ni, kPageDown, kNone, true, {"show"}},
      {"semicolon with page commits first candidate then punctuation", typed_ni, kSemicolon, kNone, true,
       {"hide", "commit:c0；"}},
      {"zero with letters typed is eaten", typed_ni, '0', kNone, true, {}},
      {"shifted letter commits the letters as typed", typed_ni, 'A', kShiftHeld, true, {"hide", "commit:niA"}},
      {"english letter after letters typed", [](Fixture& f) { f.type("ni"), f.host.chinese = false; }, 'X', kNone,
       true, {"hide", "commit:nix"}},
      {"quote inside a composition is a syllable break", typed_ni, kQuote, kNone, true, {"edit:update:ni'", "show"}},
      {"quote idle", nothing, kQuote, kNone, true, {"commit:‘"}},
      {"injected character ends the composition first", typed_ni, kPacket, kNone, false, {"hide", "commit:c0"}},
      {"injected character idle", nothing, kPacket, kNone, false, {}},
      {"period after a digit", after_digit, kPeriod, kNone, true, {"commit:."}},
      {"comma after a digit", after_digit, kComma, kNone, true, {"commit:,"}},
      {"colon after a digit", after_digit, kSemicolon, kShiftHeld, true, {"commit::"}},
      {"semicolon after a digit", after_digit, kSemicolon, kNone, true, {"commit:；"}},
      {"slash after a digit", after_digit, kSlash, kShiftHeld, true, {"commit:？"}},
      {"digit picks", typed_ni, '2', kNone, true, {"edit:commit:c1", "hide"}},
      {"space picks", typed_ni, kSpace, kNone, true, {"edit:commit:c0", "hide"}},
      {"enter commits letters", typed_ni, kEnter, kNone, true, {"edit:commit:ni", "hide"}},
      {"escape cancels", typed_ni, kEscape, kNone, true, {"edit:cancel", "hide"}},
      {"backspace updates", typed_ni, kBackspace, kNone, true, {"edit:update:n", "show"}},
      {"shifted space picks as space does", typed_ni, kSpace, kShiftHeld, true, {"edit:commit:c0", "hide"}},
      {"shifted enter commits letters as enter does", typed_ni, kEnter, kShiftHeld, true, {"edit:commit:ni", "hide"}},
      {"capslock idle", nothing, kCapsLock, kNone, true, {"compartments:en", "status:en,ascii"}},
      {"capslock ends the composition as typed", typed_ni, kCapsLock, kNone, true,
       {"end", "hide", "compartments:en", "status:en,ascii"}},
  };
  // Each row gets a new Fixture, so state left by a press (quote pairing, the digit flag, the
  // composition) cannot leak into the next row; SCOPED_TRACE names the failing row.
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    EXPECT_EQ(f.press(c.key, c.mods), c.eaten);
    EXPECT_EQ(f.take(), c.events);
  }
}

TEST(KeyDispatch, LetterRoadAndSpaceCommitLearnedConvertedWord) {
  Fixture f;
  // Only the committed text goes through trad: the document gets C0 while the engine learns the
  // unconverted pair ni → c0.
  f.engine.trad["c0"] = "C0";
  EXPECT_TRUE(f.press('N'));
  EXPECT_TRUE(f.press('I'));
  // Each letter both updates the composition and shows the candidate window.
  EXPECT_EQ(f.take(), (Events{"edit:update:n", "show", "edit:update:ni", "show"}));
  EXPECT_EQ(f.host.input.candidates.size(), 12u);
  EXPECT_TRUE(f.press(kSpace));
  EXPECT_EQ(f.take(), (Events{"edit:commit:C0", "hide"}));
  EXPECT_EQ(f.engine.learned, (std::vector<std::pair<std::string, std::string>>{{"ni", "c0"}}));
  EXPECT_TRUE(f.host.input.buffer.empty());
  EXPECT_TRUE(f.host.input.candidates.empty());
}

TEST(KeyDispatch, PagingThenDigitCountsInWholeList) {
  Fixture f;
  f.type("ni");
  // These two PageDowns bring page_start to 10, so '3' on that page would mean index 12, one past
  // c11.
  f.press(kPageDown);
  f.press(kPageDown);
  f.take();
  EXPECT_TRUE(f.press(kPageDown));   // last page: eaten beside the composition
  EXPECT_TRUE(f.press('3'));         // beyond the list: eaten, nothing changes
  EXPECT_EQ(f.take(), Events{});
  EXPECT_EQ(f.host.input.buffer, "ni");
  EXPECT_EQ(f.host.input.page_start, 10u);
}

TEST(KeyDispatch, FirstLetterWaitsForTheLoadUnderWay) {
  Fixture f;
  // The engine is not ready but finishes loading during the single wait, so the first letter waits
  // kLoadWaitMs once and then composes with the three candidates of "n".
  f.engine.loaded = false;
  f.engine.loads_while_waiting = true;
  EXPECT_TRUE(f.press('N'));
  EXPECT_EQ(f.engine.waits, std::vector<int>{kLoadWaitMs});
  EXPECT_EQ(f.take(), (Events{"edit:update:n", "show"}));
  EXPECT_EQ(f.host.input.candidates.size(), 3u);
}

TEST(KeyDispatch, LettersTypedWhileTheEngineLoadsAreKeptAndComposeOnceItIsReady) {
  Fixture f;
  // Without loads_while_waiting the wait ends with the engine still loading, so the letters are
  // only kept: each shows as an update with the window hidden, and no query is made.
  f.engine.loaded = false;
  EXPECT_TRUE(f.press('N'));
  EXPECT_TRUE(f.press('I'));
  EXPECT_EQ(f.engine.waits, std::vector<int>{kLoadWaitMs});  // only the first letter waits
  EXPECT_EQ(f.take(), (Events{"edit:update:n", "hide", "edit:update:ni", "hide"}));
  EXPECT_TRUE(f.engine.queries.empty());
  f.engine.loaded = true;
  // Once the engine is loaded, Space first draws the kept letters as a page (show) and then
  // commits its first candidate, learning it as a normal pick would.
  EXPECT_TRUE(f.press(kSpace));
  EXPECT_EQ(f.take(), (Events{"show", "edit:commit:c0", "hide"}));
  EXPECT_EQ(f.engine.learned, (std::vector<std::pair<std::string, std::string>>{{"ni", "c0"}}));
}

TEST(KeyDispatch, LettersKeptWhenTheLoadFailsGoOnToTheApplicationFirst) {
  Fixture f;
  f.engine.loaded = false;
  EXPECT_TRUE(f.press('N'));
  // The load fails while "n" is kept. The next letter is not eaten, and the kept letters are
  // committed first so they come before it in the document.
  f.engine.load_failed = true;
  f.take();
  EXPECT_FALSE(f.press('I'));
  EXPECT_EQ(f.take(), (Events{"hide", "commit:n"}));
  EXPECT_TRUE(f.host.input.buffer.empty());
}

TEST(KeyDispatch, LetterAfterTheEngineFailedGoesOnToTheApplication) {
  Fixture f;
  f.engine.loaded = false;
  // With the engine failed, an unshifted Chinese letter passes to the application, but shifted
  // letters and punctuation are still written by the service, and the engine is never queried.
  f.engine.load_failed = true;
  EXPECT_FALSE(f.press('N'));
  EXPECT_TRUE(f.press('N', kShiftHeld));  // committed as typed, as ever
  EXPECT_TRUE(f.press(kComma));
  EXPECT_EQ(f.take(), (Events{"commit:N", "commit:，"}));
  EXPECT_TRUE(f.host.input.buffer.empty());
  EXPECT_TRUE(f.engine.queries.empty());
}

TEST(KeyDispatch, WithoutContextKeysGoOnToTheApplication) {
  Fixture f;
  // No document: each text key here, shifted or not, in either mode, passes with nothing recorded.
  f.host.context = false;
  for (VKey key : {VKey{'N'}, kComma, VKey{'1'}, kSpace, kEnter}) {
    EXPECT_FALSE(f.press(key)) << key;
    EXPECT_FALSE(f.press(key, kShiftHeld)) << key;
  }
  f.host.chinese = false;
  EXPECT_FALSE(f.press('N'));
  EXPECT_TRUE(f.take().empty());
  EXPECT_TRUE(f.host.input.buffer.empty());
  EXPECT_TRUE(f.engine.queries.empty());
  // The mode keys still work.
  EXPECT_TRUE(f.press(kCapsLock));
  // chinese was set false above, so this CapsLock flips it back to true.
  EXPECT_TRUE(f.host.chinese);
  EXPECT_TRUE(f.press(kShift, kShiftHeld));
}

TEST(KeyDispatch, FailedCommitIsCancelled) {
  Fixture f;
  f.type("ni");
  // The commit is attempted and fails, and the dispatcher then cancels the composition instead of
  // leaving it open; the key still counts as eaten.
  f.host.edits_fail = true;
  EXPECT_TRUE(f.press(kSpace));
  EXPECT_EQ(f.take(), (Events{"edit:commit:c0", "edit:cancel", "hide"}));
}

TEST(KeyDispatch, TextThatCannotBeWrittenGoesOnAsAKey) {
  Fixture f;
  // When writing fails, each key the service would write itself is reported not eaten, so the
  // application receives it as an ordinary key.
  f.host.edits_fail = true;
  EXPECT_FALSE(f.press(kComma));
  EXPECT_FALSE(f.press('1'));
  EXPECT_FALSE(f.press('1', kShiftHeld));
  EXPECT_FALSE(f.press('A', kShiftHeld));
  f.host.chinese = false;
  EXPECT_FALSE(f.press('A'));
  EXPECT_EQ(f.take(), (Events{"commit:，", "commit:1", "commit:！", "commit:A", "commit:a"}));
  // A refused opening quote leaves the pairing as it was.
  f.host.chinese = true;
  EXPECT_FALSE(f.press(kQuote, kShiftHeld));
  f.host.edits_fail = false;
  // The refused press did not flip the pair flag, so this one is still the opening “.
  EXPECT_TRUE(f.press(kQuote, kShiftHeld));
  EXPECT_EQ(f.take(), (Events{"commit:“", "commit:“"}));
}

TEST(KeyDispatch, BackspaceToEmptyCancels) {
  Fixture f;
  f.type("n");
  // Erasing the only letter leaves nothing to show, so the composition is cancelled rather than
  // updated to an empty string.
  EXPECT_TRUE(f.press(kBackspace));
  EXPECT_EQ(f.take(), (Events{"edit:cancel", "hide"}));
}

TEST(KeyDispatch, CapsLockEndsTheLettersAsTypedAndTheNextLetterIsEnglish) {
  Fixture f;
  f.type("ni");
  // CapsLock ends "ni" as typed and turns both Chinese input and Chinese punctuation off, so the
  // next letter goes in as lowercase English; the second CapsLock restores both.
  EXPECT_TRUE(f.press(kCapsLock));
  EXPECT_FALSE(f.host.chinese);
  EXPECT_FALSE(f.host.punct);
  EXPECT_TRUE(f.host.input.buffer.empty());
  EXPECT_TRUE(f.host.input.candidates.empty());
  f.take();
  EXPECT_TRUE(f.press('X'));
  EXPECT_EQ(f.take(), (Events{"commit:x"}));
  EXPECT_TRUE(f.press(kCapsLock));
  EXPECT_EQ(f.take(), (Events{"compartments:cn", "status:cn,cnpunct"}));
  EXPECT_TRUE(f.host.punct);
}

TEST(KeyDispatch, PendingModeChangeEndsCompositionBeforeTheKey) {
  Fixture f;
  f.type("ni");
  f.host.chinese = false;  // as the language-bar button leaves it
  f.host.pending = true;
  // The pending change is applied before the key: the composition ends, the reason is logged, and
  // only then does 'A' go in as English text.
  EXPECT_TRUE(f.press('A'));
  EXPECT_EQ(f.take(),
            (Events{"end",
                    "log:[tarnel_tsf] pending_mode_change applied: composition ended, buffer cleared",
                    "commit:a"}));
  EXPECT_FALSE(f.host.pending);
  EXPECT_TRUE(f.host.input.buffer.empty());
}

TEST(KeyDispatch, PendingModeChangeAppliesEvenForCtrlKeys) {
  Fixture f;
  f.type("ni");
  f.host.pending = true;
  // Ctrl+C itself goes on to the application, yet the pending change is still consumed and the
  // letters dropped.
  EXPECT_FALSE(f.press('C', {false, true, false}));
  EXPECT_FALSE(f.host.pending);
  EXPECT_TRUE(f.host.input.buffer.empty());
}

TEST(KeyDispatch, DoubleQuotesPairAcrossCommits) {
  Fixture f;
  // While Chinese punctuation is on, double quotes alternate between “ and ”. The ASCII one in
  // between leaves the flag alone, so the next Chinese double quote opens again. Single quotes
  // keep their own flag and give ‘ ’ ‘.
  f.press(kQuote, kShiftHeld);
  f.press(kQuote, kShiftHeld);
  f.host.punct = false;
  f.press(kQuote, kShiftHeld);  // ASCII quote, pairing untouched
  f.host.punct = true;
  f.press(kQuote, kShiftHeld);
  f.press(kQuote);
  f.press(kQuote);
  f.press(kQuote);
  EXPECT_EQ(f.take(), (Events{"commit:“", "commit:”", "commit:\"", "commit:“", "commit:‘", "commit:’", "commit:‘"}));
}

TEST(KeyDispatch, NumbersKeepTheirPunctuation) {
  Fixture f;
  // The ASCII marks show the digit state lasting from '4' through the comma and the lone Shift to
  // the colon; once Enter has passed, the period is Chinese again.
  for (VKey k : {VKey{'3'}, kPeriod, VKey{'1'}, VKey{'4'}, kComma}) f.press(k);
  f.press(kShift, kShiftHeld);  // Shift on its way to ':' does not end the number
  f.press(kSemicolon, kShiftHeld);
  f.press(kEnter);  // goes on to the application, and the number ends
  f.press(kPeriod);
  EXPECT_EQ(f.take(), (Events{"commit:3", "commit:.", "commit:1", "commit:4", "commit:,",
                              "log:[tarnel_tsf] Shift DOWN", "commit::", "commit:。"}));
}

TEST(KeyDispatch, ShorterWordCommitsAndTheRestComposesOn) {
  Fixture f;
  // The sentence 你好吗 is put first, ahead of the engine's word 你. Picking '2' commits 你 for "ni",
  // and the uncovered "haoma" composes again with its own reply.
  f.engine.replies["nihaoma"] = R"([{"word":"你","weight":9}])";
  f.engine.sentences["nihaoma"] = "你好吗";
  f.engine.replies["haoma"] = R"([{"word":"号码","weight":9}])";
  f.type("nihaoma");
  EXPECT_EQ(f.host.input.candidates.front().word, "你好吗");
  EXPECT_TRUE(f.press('2'));
  EXPECT_EQ(f.take(), (Events{"edit:commit:你", "edit:update:haoma", "show"}));
  EXPECT_EQ(f.host.input.buffer, "haoma");
  EXPECT_TRUE(f.press(kSpace));
  EXPECT_EQ(f.take(), (Events{"edit:commit:号码", "hide"}));
  EXPECT_TRUE(f.host.input.buffer.empty());
}

// The page's first candidate covers only "ni" (the list's second page); the
// punctuation key converts the rest as Space would, before the mark, but
// learns only the word that was shown.
TEST(KeyDispatch, PunctuationAfterAPartialCandidateConvertsTheRestToo) {
  // Three keys that settle a composition, each with the mark it should append.
  const struct {
    const char* name;
    VKey key;
    Modifiers mods;
    const char* mark;
  } keys[] = {
      {"period on the last page", kPeriod, kNone, "。"},
      {"question mark", kSlash, kShiftHeld, "？"},
      {"exclamation mark", '1', kShiftHeld, "！"},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    Fixture f;
    // Six candidates; one PageDown moves to the page starting at index 5, whose first entry 你
    // covers only "ni".
    f.engine.replies["nihaoma"] =
        R"([{"word":"你好吗","weight":9},{"word":"c1c2c3","weight":8},{"word":"c4c5c6","weight":7},)"
        R"({"word":"c7c8c9","weight":6},{"word":"d1d2d3","weight":5},{"word":"你","weight":4}])";
    // The rest converts piece by piece: haoma yields 好, then ma yields 马, so 你好马 plus the mark is
    // written while only ni → 你 is learned.
    f.engine.replies["haoma"] = R"([{"word":"好","weight":9}])";
    f.engine.replies["ma"] = R"([{"word":"马","weight":9}])";
    f.type("nihaoma");
    f.press(kPageDown);
    f.take();
    EXPECT_TRUE(f.press(k.key, k.mods));
    EXPECT_EQ(f.take(), (Events{"hide", std::string("commit:你好马") + k.mark}));
    EXPECT_TRUE(f.host.input.buffer.empty());
    EXPECT_EQ(f.engine.learned, (std::vector<std::pair<std::string, std::string>>{{"ni", "你"}}));
  }
}

// Keys that move the caret or edit the document do nothing beside an open
// composition, with or without a page (letters kept while the engine loads),
// and go on to the application with nothing composing.
TEST(KeyDispatch, CaretAndEditingKeysAreEatenOnlyWhileComposing) {
  // For each key: eaten with no events, plain and shifted, while "ni" has a page. It is eaten
  // again while a letter is merely kept during a load, and the kept "nin" is not disturbed. After
  // Escape, and in English, it is passed on.
  for (VKey key : {kLeft, kRight, kUp, kDown, kHome, kEnd, kDelete, kTab}) {
    SCOPED_TRACE(key);
    Fixture f;
    f.type("ni");
    EXPECT_TRUE(f.press(key));
    EXPECT_TRUE(f.press(key, kShiftHeld));
    EXPECT_EQ(f.take(), Events{});
    EXPECT_EQ(f.host.input.buffer, "ni");
    EXPECT_EQ(f.host.input.candidates.size(), 12u);
    f.engine.loaded = false;
    f.type("n");
    EXPECT_TRUE(f.press(key));
    EXPECT_EQ(f.host.input.buffer, "nin");
    f.press(kEscape);
    f.take();
    EXPECT_FALSE(f.press(key));
    f.host.chinese = false;
    EXPECT_FALSE(f.press(key));
    EXPECT_EQ(f.take(), Events{});
  }
}

// While letters wait for the engine, the keys after them are kept in order
// and shown as typed; no key but the first waits for the load. Once it is
// ready they act as typed: Space commits the first candidate, the letters
// after it compose, punctuation settles them.
TEST(KeyDispatch, KeysKeptWhileTheEngineLoadsActInOrderOnceItIsReady) {
  Fixture f;
  f.engine.loaded = false;
  // Six keys pressed during the load are all eaten; only the first letter waits, and a single
  // resume request covers the whole run.
  for (VKey key : {VKey{'N'}, VKey{'I'}, kSpace, VKey{'N'}, VKey{'I'}, kComma}) EXPECT_TRUE(f.press(key));
  EXPECT_EQ(f.engine.waits, std::vector<int>{kLoadWaitMs});
  EXPECT_EQ(f.host.resume_requests, 1);
  // While kept, the keys show as the raw text growing key by key, including the space and the
  // comma, with no query made.
  EXPECT_EQ(f.take(), (Events{"edit:update:n", "hide", "edit:update:ni", "hide", "edit:update:ni ",
                              "edit:update:ni n", "edit:update:ni ni", "edit:update:ni ni,"}));
  EXPECT_TRUE(f.engine.queries.empty());
  resume_kept_keys(f.host, f.engine);  // still loading: nothing happens
  EXPECT_EQ(f.take(), Events{});
  f.engine.loaded = true;
  resume_kept_keys(f.host, f.engine);
  // The replay runs in order: "ni" composes and Space commits c0, then the second "n" and "i"
  // compose afresh, and the comma settles them as c0， through commit_text, leaving buffer and kept
  // queue empty.
  EXPECT_EQ(f.take(), (Events{"edit:update:ni", "show", "edit:commit:c0", "hide", "edit:update:n", "show",
                              "edit:update:ni", "show", "hide", "commit:c0，"}));
  EXPECT_TRUE(f.host.input.buffer.empty());
  EXPECT_TRUE(f.host.input.kept.empty());
  resume_kept_keys(f.host, f.engine);  // once only
  EXPECT_EQ(f.take(), Events{});
}

// One row: "ni" is typed during a load, then the listed keys, then the load ends or fails and
// resume_kept_keys runs; shown_then_applied is the kept keys' updates followed by the replay.
struct KeptCase {
  const char* name;
  std::vector<std::pair<VKey, Modifiers>> keys;  // typed after "ni" while the engine loads
  bool load_fails;
  Events shown_then_applied;  // after the letters' own events
};

TEST(KeyDispatch, KeptKeysTable) {
  // A replay starts with edit:update:ni and show, the kept letters drawn as a page once the engine
  // is ready. A digit kept before any page existed is text, so "ni2" ends as commit:ni2. With a
  // failed load, the letters and each later key go in one by one as typed.
  const KeptCase cases[] = {
      // A digit typed before any page was drawn chooses nothing: it goes in as typed.
      {"digit", {{'2', kNone}}, false, {"edit:update:ni2", "edit:update:ni", "show", "hide", "commit:ni2"}},
      {"keypad digit", {{98, kNone}}, false, {"edit:update:ni2", "edit:update:ni", "show", "hide", "commit:ni2"}},
      {"digit after a word", {{kSpace, kNone}, {'2', kNone}}, false,
       {"edit:update:ni ", "edit:update:ni 2", "edit:update:ni", "show", "edit:commit:c0", "hide", "commit:2"}},
      // The keypad's '.' settles the letters in its turn, after a word chosen before it.
      {"keypad decimal after a word", {{kSpace, kNone}, {'N', kNone}, {110, kNone}}, false,
       {"edit:update:ni ", "edit:update:ni n", "edit:update:ni n.", "edit:update:ni", "show", "edit:commit:c0",
        "hide", "edit:update:n", "show", "hide", "commit:c0。"}},
      {"shifted letter", {{'A', kShiftHeld}}, false,
       {"edit:update:niA", "edit:update:ni", "show", "hide", "commit:niA"}},
      // Backspace takes back the last key kept, Enter commits what is shown.
      {"backspace then enter", {{kSpace, kNone}, {'N', kNone}, {kBackspace, kNone}, {kEnter, kNone}}, false,
       {"edit:update:ni ", "edit:update:ni n", "edit:update:ni ", "commit:ni "}},
      // Without an engine for good, everything goes in as typed.
      {"load fails", {{kSpace, kNone}, {'N', kNone}, {'2', kNone}}, true,
       {"edit:update:ni ", "edit:update:ni n", "edit:update:ni n2", "hide", "commit:ni", "commit: ", "commit:n",
        "commit:2"}},
  };
  // Whatever the keys, exactly one wait is made, and the replay leaves nothing composing.
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.engine.loaded = false;
    f.type("ni");
    for (const auto& [key, mods] : c.keys) EXPECT_TRUE(f.press(key, mods));
    if (c.load_fails)
      f.engine.load_failed = true;
    else
      f.engine.loaded = true;
    resume_kept_keys(f.host, f.engine);
    EXPECT_EQ(f.take(), c.shown_then_applied);
    EXPECT_EQ(f.engine.waits.size(), 1u);
    EXPECT_TRUE(f.host.input.buffer.empty());
  }
}

}  // namespace
}  // namespace tarnel::keys
