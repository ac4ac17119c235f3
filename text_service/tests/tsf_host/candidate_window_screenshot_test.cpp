// The candidate window as drawn on the (virtual) screen: the page of "nihao"
// with the first candidate highlighted, 4 px below the caret rectangle that
// the document's view reports. The screenshot is kept in <build>/artifacts.
#include "scenario_support.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

constexpr Rgb kBackground{247, 249, 250};
constexpr Rgb kHighlight{10, 117, 169};

// A text service activated in the test host with the built engine loaded.
class CandidateWindowScreenshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_build_engine(); }
  void SetUp() override {
    ASSERT_TRUE(d.tip);
    ASSERT_EQ(d.activate(), S_OK);
    ASSERT_TRUE(d.wait_for_engine());
  }
  Driver d;
};

TEST_F(CandidateWindowScreenshot, NihaoPageBelowTheCaret) {
  d.context->view->geometry = ViewGeometry{120, 180, 16, 22};
  d.context->set_text(u"", 0);
  d.type("nihao");
  HWND window = visible_candidate_window();
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 10; ++i) {  // let the X server draw
    Driver::pump();
    Sleep(30);
  }

  const RECT caret = d.context->view->rect_of(0, 0);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, caret.left);
  EXPECT_EQ(rect.top, caret.bottom + 4);

  // The window and a margin of screen around it.
  const RECT area{rect.left - 20, rect.top - 20, rect.right + 20, rect.bottom + 20};
  RgbImage shot;
  ASSERT_TRUE(save_screenshot(area, L"candidate_window.png", &shot));

  // Window coordinates inside the shot.
  auto px = [&](int x, int y) { return at(shot, x + 20, y + 20); };
  EXPECT_EQ(px(230, 20), kBackground);  // between the preedit and the hint
  EXPECT_EQ(px(8, 55), kHighlight);     // left of the first label, inside the highlight
  EXPECT_NE(px(8, 20), kHighlight);     // above it: the preedit line
  EXPECT_NE(px(-2, 30), kBackground);   // left of the window: the screen

  // Glyphs: white strokes of the first label and word inside the highlight,
  // dark strokes of the preedit and of the other candidates.
  auto white = [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240 && !(c == kBackground); };
  auto dark = [](Rgb c) { return c.r < 120 && c.g < 120 && c.b < 120; };
  const RECT first_item{20 + 6, 20 + 39, 20 + 80, 20 + 70};
  EXPECT_GT(count(shot, first_item, white), 40);
  const RECT preedit{20 + 12, 20 + 5, 20 + 80, 20 + 30};
  EXPECT_GT(count(shot, preedit, [](Rgb c) { return c.r < 200 && c.g < 200; }), 40);
  const RECT other_items{20 + 90, 20 + 41, 20 + 440, 20 + 70};
  EXPECT_GT(count(shot, other_items, dark), 100);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// A caret by the right edge or the bottom of the screen: the window stays on
// the monitor's work area, above the composition when there is no room below.
TEST_F(CandidateWindowScreenshot, StaysOnTheWorkAreaNearTheEdges) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  struct Case {
    const char* what;
    ViewGeometry view;
    bool above;
  } cases[] = {
      {"right edge", {static_cast<int>(work.right) - 60, 300, 16, 22}, false},
      {"bottom", {200, static_cast<int>(work.bottom) - 30, 16, 22}, true},
      {"bottom right corner", {static_cast<int>(work.right) - 20, static_cast<int>(work.bottom) - 22, 16, 22}, true},
  };
  HWND window = nullptr;
  for (const Case& c : cases) {
    d.context->view->geometry = c.view;
    d.context->set_text(u"", 0);
    d.type("nihao");
    window = visible_candidate_window();
    ASSERT_NE(window, nullptr) << c.what;
    const RECT caret = d.context->view->rect_of(0, 0);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_GE(rect.left, work.left) << c.what;
    EXPECT_LE(rect.right, work.right) << c.what;
    EXPECT_GE(rect.top, work.top) << c.what;
    EXPECT_LE(rect.bottom, work.bottom) << c.what;
    if (c.above) {
      EXPECT_EQ(rect.bottom, caret.top - 4) << c.what;
    } else {
      EXPECT_EQ(rect.top, caret.bottom + 4) << c.what;
    }
    if (caret.left + 460 <= work.right) {
      EXPECT_EQ(rect.left, caret.left) << c.what;
    } else {
      EXPECT_EQ(rect.right, work.right) << c.what;
    }
    d.press(VK_ESCAPE);
  }
  // The corner case as the user sees it: the window above the caret, its
  // right edge on the screen's.
  d.type("nihao");
  window = visible_candidate_window();
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 10; ++i) {
    Driver::pump();
    Sleep(30);
  }
  RECT rect{};
  GetWindowRect(window, &rect);
  const RECT area{rect.left - 20, rect.top - 20, work.right, work.bottom};
  RgbImage shot;
  ASSERT_TRUE(save_screenshot(area, L"candidate_window_corner.png", &shot));
  EXPECT_EQ(at(shot, 20 + 230, 20 + 20), kBackground);
  EXPECT_EQ(at(shot, 20 + 8, 20 + 55), kHighlight);
  d.press(VK_ESCAPE);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// A reading longer than the line: its start gives way to an ellipsis, its end
// (where the user types) stays in sight, and the hint at the right is drawn
// exactly as beside a short reading.
TEST_F(CandidateWindowScreenshot, LongReadingKeepsItsEndClearOfTheHint) {
  d.context->view->geometry = ViewGeometry{120, 180, 16, 22};
  auto shoot = [&](const char* letters, const wchar_t* name) {
    d.context->set_text(u"", 0);
    d.type(letters);
    HWND window = visible_candidate_window();
    EXPECT_NE(window, nullptr) << letters;
    pump_for(300);
    RECT rect{};
    GetWindowRect(window, &rect);
    RgbImage shot;
    EXPECT_TRUE(save_screenshot(rect, name, &shot));
    d.press(VK_ESCAPE);
    return shot;
  };
  const RgbImage short_reading = shoot("nihao", L"candidate_window_short_reading.png");
  const char* long_letters = "woaibeijingtiananmentiananmenshangtaiyangsheng";  // 46 letters
  const RgbImage long_reading = shoot(long_letters, L"candidate_window_long_reading.png");
  ASSERT_EQ(long_reading.width, 460);
  ASSERT_EQ(short_reading.width, 460);

  // The hint's left edge: the first ink right of the middle in the short
  // reading's top line.
  auto ink = [](Rgb c) { return c.r < 200 && c.g < 200; };
  int hint_left = 460;
  for (int x = 230; x < 460 && hint_left == 460; ++x)
    for (int y = 5; y < 30; ++y)
      if (ink(at(short_reading, x, y))) hint_left = x;
  ASSERT_LT(hint_left, 440);
  const int reading_end = hint_left - 8;

  // The hint and the gap before it are the same pixels whatever the reading.
  int differing = 0;
  for (int y = 0; y < 34; ++y)
    for (int x = reading_end; x < 460; ++x) differing += at(long_reading, x, y) == at(short_reading, x, y) ? 0 : 1;
  EXPECT_EQ(differing, 0) << "the reading runs into the hint";

  // The reading fills its line up to the gap: its last letters are drawn.
  EXPECT_GT(count(long_reading, RECT{reading_end - 40, 5, reading_end, 30}, ink), 40)
      << "the end of the letters is missing";
  EXPECT_GT(count(long_reading, RECT{12, 5, 40, 30}, ink), 5) << "the start of the line is empty";
  EXPECT_EQ(d.deactivate(), S_OK);
}

}  // namespace
}  // namespace tsf_host
