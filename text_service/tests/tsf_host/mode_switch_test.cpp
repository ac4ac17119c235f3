// Switching Chinese/English outside a key press (the status bar's 中/英 and
// the language-bar button) while letters are composing, and which text
// service the bar's buttons drive when TSF has made a new one.
#include <functional>

#include "status_bar_support.h"

namespace tsf_host {
namespace {

class ModeSwitch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_build_engine();
    clear_script_preference();
  }
  // Lets the bar's click and the edit sessions it asked for run.
  static void after_click() {
    Driver::pump();
    settle();
  }
  HostWindow host;
};

TEST_F(ModeSwitch, EndsTheCompositionAtOnceAndShowsOnTheBar) {
  Driver d;
  ASSERT_TRUE(d.tip);
  fake_elevation(d, false);
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);
  settle();
  ASSERT_TRUE(shows_chinese(bar));
  struct Case {
    const char* what;
    std::function<void()> click;
  } cases[] = {
      {"status bar", [&] { click_bar(bar, slot_centre(0)); }},
      {"language bar", [&] { d.langbar_button()->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr); }},
  };
  for (const Case& c : cases) {
    d.context->set_text(u"", 0);
    d.type("nihao");
    ASSERT_EQ(d.composition(), "nihao") << c.what;
    ASSERT_NE(visible_candidate_window(), nullptr) << c.what;
    c.click();
    after_click();
    EXPECT_EQ(d.composition(), "") << c.what << ": the composition ends with the click";
    EXPECT_EQ(d.text(), "nihao") << c.what << ": the letters stay as typed";
    EXPECT_EQ(visible_candidate_window(), nullptr) << c.what;
    EXPECT_FALSE(shows_chinese(bar)) << c.what << ": the bar shows 英";
    d.type("m");
    EXPECT_EQ(d.text(), "nihaom") << c.what;
    EXPECT_EQ(d.composition(), "") << c.what;
    c.click();  // back to Chinese
    after_click();
    EXPECT_TRUE(shows_chinese(bar)) << c.what;
  }
  d.deactivate();
  settle(2);
}

TEST_F(ModeSwitch, TheBarDrivesTheServiceActivatedLast) {
  {
    Driver first;
    ASSERT_TRUE(first.tip);
    fake_elevation(first, false);
    ASSERT_EQ(first.activate(), S_OK);
    ASSERT_TRUE(first.wait_for_engine());
    first.deactivate();
    settle(2);
  }
  // TSF makes a new instance when the user switches keyboards and back.
  Driver second;
  ASSERT_TRUE(second.tip);
  fake_elevation(second, false);
  ASSERT_EQ(second.activate(), S_OK);
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);
  settle();

  click_bar(bar, slot_centre(0));  // 英
  after_click();
  EXPECT_FALSE(shows_chinese(bar));
  second.type("ab");
  EXPECT_EQ(second.composition(), "") << "typing follows the bar";
  EXPECT_EQ(second.text(), "ab");

  click_bar(bar, slot_centre(0));  // 中, with Chinese punctuation
  after_click();
  click_bar(bar, slot_centre(1));  // half-width punctuation
  after_click();
  EXPECT_TRUE(shows_chinese(bar));
  second.press(VK_OEM_PERIOD);
  EXPECT_EQ(second.text(), "ab.") << "the 标点 button switched this service's punctuation";
  click_bar(bar, slot_centre(1));
  after_click();
  second.deactivate();
  settle(2);
}

}  // namespace
}  // namespace tsf_host
