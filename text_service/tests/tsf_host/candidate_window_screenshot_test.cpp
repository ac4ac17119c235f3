// The candidate window as drawn on the (virtual) screen: the page of "nihao"
// with the first candidate highlighted, 4 px below the caret rectangle that
// the document's view reports. The screenshot is kept in <build>/artifacts.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "png_writer.h"
#include "scenario_support.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

constexpr Rgb kBackground{247, 249, 250};
constexpr Rgb kHighlight{10, 117, 169};

// The text service on the build's engine, activated and ready to type.
void start(Driver& d) {
  use_build_engine();
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
}

// Types the letters in an empty document of that view and lets the X server
// draw the candidate window; the window, or null when none is shown.
HWND type_and_draw(Driver& d, ViewGeometry view, const char* letters) {
  d.context->view->geometry = view;
  d.context->set_text(u"", 0);
  d.type(letters);
  for (int i = 0; i < 10; ++i) {
    Driver::pump();
    Sleep(30);
  }
  return visible_candidate_window();
}

// Writes the shot into the artifacts folder under the name.
void save(const RgbImage& shot, const wchar_t* name) {
  const char* artifacts = std::getenv("TARNEL_ARTIFACTS");
  ASSERT_NE(artifacts, nullptr);
  const std::wstring dir = wine_path(artifacts);
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_TRUE(write_png(dir + L"\\" + name, shot));
}

// The window and a margin of 20 px of screen around it.
RgbImage shoot(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return grab_screen(RECT{rect.left - 20, rect.top - 20, rect.right + 20, rect.bottom + 20});
}

bool dark(Rgb c) { return c.r < 120 && c.g < 120 && c.b < 120; }

TEST(CandidateWindowScreenshot, NihaoPageBelowTheCaret) {
  Driver d;
  ASSERT_NO_FATAL_FAILURE(start(d));
  HWND window = type_and_draw(d, ViewGeometry{120, 180, 16, 22}, "nihao");
  ASSERT_NE(window, nullptr);

  const RECT caret = d.context->view->rect_of(0, 0);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, caret.left);
  EXPECT_EQ(rect.top, caret.bottom + 4);

  const RgbImage shot = shoot(window);
  save(shot, L"candidate_window.png");

  // Window coordinates inside the shot.
  auto px = [&](int x, int y) { return at(shot, x + 20, y + 20); };
  EXPECT_EQ(px(230, 20), kBackground);  // between the preedit and the hint
  EXPECT_EQ(px(8, 55), kHighlight);     // left of the first label, inside the highlight
  EXPECT_NE(px(8, 20), kHighlight);     // above it: the preedit line
  EXPECT_NE(px(-2, 30), kBackground);   // left of the window: the screen

  // Glyphs: white strokes of the first label and word inside the highlight,
  // dark strokes of the preedit and of the other candidates.
  auto white = [](Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240 && !(c == kBackground); };
  const RECT first_item{20 + 6, 20 + 39, 20 + 80, 20 + 70};
  EXPECT_GT(count(shot, first_item, white), 40);
  const RECT preedit{20 + 12, 20 + 5, 20 + 80, 20 + 30};
  EXPECT_GT(count(shot, preedit, [](Rgb c) { return c.r < 200 && c.g < 200; }), 40);
  const RECT other_items{20 + 90, 20 + 41, 20 + 440, 20 + 70};
  EXPECT_GT(count(shot, other_items, dark), 100);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// Words too long for the usual width widen the window, so that every
// candidate of the page is shown (a digit chooses only what is shown).
TEST(CandidateWindowScreenshot, LongWordsWidenTheWindow) {
  Driver d;
  ASSERT_NO_FATAL_FAILURE(start(d));
  HWND window = type_and_draw(d, ViewGeometry{40, 180, 16, 22}, "zhongguor");
  ASSERT_NE(window, nullptr);
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  EXPECT_GT(width, 460);
  const RgbImage shot = shoot(window);
  save(shot, L"candidate_window_wide_page.png");
  // The fifth candidate is drawn at the right end of the row, inside the window.
  const RECT last_item{20 + width - 120, 20 + 41, 20 + width - 12, 20 + 70};
  EXPECT_GT(count(shot, last_item, dark), 40);
  EXPECT_EQ(at(shot, 20 + width - 4, 20 + 55), kBackground);  // its margin
  d.press(VK_ESCAPE);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// Long letters: the page's sentence and the words that begin the letters do
// not fit one line of the screen. The window stays on the screen and goes on
// to more lines, so that every candidate of the page is drawn with its number.
TEST(CandidateWindowScreenshot, APageWiderThanTheScreenGoesOnToMoreLines) {
  Driver d;
  ASSERT_NO_FATAL_FAILURE(start(d));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  HWND window = type_and_draw(d, ViewGeometry{40, 180, 16, 22},
                              "shezhizhidingkongzhitaiqiantaiyunxingdaishangyonghumingdehuaruguocunchuyebiaomei"
                              "youpaixuyekeyifeijiaohus");
  ASSERT_NE(window, nullptr);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_GE(rect.left, work.left);
  EXPECT_LE(rect.right, work.right);
  const int height = rect.bottom - rect.top;
  EXPECT_GE(height, 74 + 32) << "one line";
  const RECT area{std::max(work.left, rect.left - 20), rect.top - 20, std::min(work.right, rect.right + 20),
                  rect.bottom + 20};
  const RgbImage shot = grab_screen(area);
  save(shot, L"candidate_window_long_letters.png");
  // The last line is drawn: ink in its row, 12 px in from the left.
  const int left = rect.left - area.left, top = rect.top - area.top;
  EXPECT_GT(count(shot, RECT{left + 12, top + height - 31, left + 200, top + height - 8}, dark), 40);
  d.press(VK_ESCAPE);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// A caret by the right edge or the bottom of the screen: the window stays on
// the monitor's work area, above the composition when there is no room below.
TEST(CandidateWindowScreenshot, StaysOnTheWorkAreaNearTheEdges) {
  Driver d;
  ASSERT_NO_FATAL_FAILURE(start(d));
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
  window = type_and_draw(d, cases[2].view, "nihao");
  ASSERT_NE(window, nullptr);
  RECT rect{};
  GetWindowRect(window, &rect);
  const RECT area{rect.left - 20, rect.top - 20, work.right, work.bottom};
  const RgbImage shot = grab_screen(area);
  save(shot, L"candidate_window_corner.png");
  EXPECT_EQ(at(shot, 20 + 230, 20 + 20), kBackground);
  EXPECT_EQ(at(shot, 20 + 8, 20 + 55), kHighlight);
  d.press(VK_ESCAPE);
  EXPECT_EQ(d.deactivate(), S_OK);
}

// A reading longer than the line: its start gives way to an ellipsis, its end
// (where the user types) stays in sight, and the hint at the right is drawn
// exactly as beside a short reading.
TEST(CandidateWindowScreenshot, LongReadingKeepsItsEndClearOfTheHint) {
  Driver d;
  ASSERT_NO_FATAL_FAILURE(start(d));
  struct Shot {
    RgbImage image;
    int left = 0, top = 0;  // the window's corner in the image
    int width = 0;          // the window's
    Rgb at_right(int from_right, int y) const { return at(image, left + width - from_right, top + y); }
  };
  auto shot_of = [&](const char* letters, const wchar_t* name) {
    Shot shot;
    HWND window = type_and_draw(d, ViewGeometry{40, 180, 16, 22}, letters);
    EXPECT_NE(window, nullptr) << letters;
    if (!window) return shot;
    // The window and up to 20 px around it, within the screen: a window as
    // wide as the screen has no margin at its sides.
    RECT rect{};
    GetWindowRect(window, &rect);
    const RECT area{std::max(0L, rect.left - 20), std::max(0L, rect.top - 20),
                    std::min<LONG>(GetSystemMetrics(SM_CXSCREEN), rect.right + 20),
                    std::min<LONG>(GetSystemMetrics(SM_CYSCREEN), rect.bottom + 20)};
    shot.image = grab_screen(area);
    shot.left = rect.left - area.left;
    shot.top = rect.top - area.top;
    shot.width = rect.right - rect.left;
    save(shot.image, name);
    d.press(VK_ESCAPE);
    return shot;
  };
  const Shot short_reading = shot_of("nihao", L"candidate_window_short_reading.png");
  // 160 letters: the page's candidates (the sentence and its beginnings)
  // widen the window to the screen's width, and the letters need more.
  std::string long_letters;
  for (int i = 0; i < 8; ++i) long_letters += "woaibeijingtiananmen";
  const Shot long_reading = shot_of(long_letters.c_str(), L"candidate_window_long_reading.png");
  ASSERT_GE(short_reading.width, 460);
  ASSERT_GE(long_reading.width, 460);

  // The hint's left edge, counted from the window's right: the leftmost ink
  // of the short reading's top line right of its middle.
  auto ink = [](Rgb c) { return c.r < 200 && c.g < 200; };
  int hint_from_right = 0;
  for (int k = 1; k < short_reading.width / 2; ++k)
    for (int y = 5; y < 30; ++y)
      if (ink(short_reading.at_right(k, y))) hint_from_right = k;
  ASSERT_GT(hint_from_right, 20);
  const int clear = hint_from_right + 8;  // the hint and the gap before it

  int differing = 0;
  for (int y = 0; y < 34; ++y)
    for (int k = 1; k <= clear; ++k) differing += long_reading.at_right(k, y) == short_reading.at_right(k, y) ? 0 : 1;
  EXPECT_EQ(differing, 0) << "the reading runs into the hint";

  // The reading fills its line up to the gap: its last letters are drawn, and its start.
  const int reading_end = long_reading.width - clear;
  const int x0 = long_reading.left, y0 = long_reading.top;
  EXPECT_GT(count(long_reading.image, RECT{x0 + reading_end - 40, y0 + 5, x0 + reading_end, y0 + 30}, ink), 40)
      << "the end of the letters is missing";
  EXPECT_GT(count(long_reading.image, RECT{x0 + 12, y0 + 5, x0 + 40, y0 + 30}, ink), 5)
      << "the start of the line is empty";
  EXPECT_EQ(d.deactivate(), S_OK);
}

}  // namespace
}  // namespace tsf_host
