// Long letters through the real text service with the shipped dictionary: the
// page's sentence and the words that begin the letters are long, yet every
// candidate a digit can choose is drawn, with its number, inside the window
// on the screen; a digit past the drawn page chooses nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "candidate_window/candidate_layout.h"
#include "common/wide_win.h"
#include "panels/gdi_font_win.h"
#include "scenario_support.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

using tarnel::Rgb;
namespace candwin = tarnel::candwin;

// Clauses of the dev sentences run together, cut at 60 to 110 letters (some
// in the middle of a syllable, as a typist leaves them).
constexpr const char* kLongLetters[] = {
    "yibiaoshichenggongdezhuangtaizhituichutazhijianchaxuanxiangd",
    "shezhizhidingkongzhitaiqiantaiyunxingdaishangyonghumingdehuarugu",
    "yibiaoshichenggongdezhuangtaizhituichutazhijianchaxuanxiangdediyigezifub",
    "shezhizhidingkongzhitaiqiantaiyunxingdaishangyonghumingdehuaruguocunchuyebiaomei",
    "yibiaoshichenggongdezhuangtaizhituichutazhijianchaxuanxiangdediyigezifububaohancizizichuanyunqiha",
    "shezhizhidingkongzhitaiqiantaiyunxingdaishangyonghumingdehuaruguocunchuyebiaomeiyoupaixuyekeyifeijiaohus",
    "yibiaoshichenggongdezhuangtaizhituichutazhijianchaxuanxiangdediyigezifububaohancizizichuanyunqihaodehuazhezhon",
};

constexpr int kPageSize = 5;

// A piece of an item as the window shows it on one line: its number (none
// on the lines a long word goes on to), 4 px, its text, on the row's
// background (the highlight for the first item of the page).
RgbImage piece_as_drawn(int number, bool numbered, const std::wstring& text) {
  const bool first = number == 1;
  const Rgb back = first ? candwin::kHighlightColour : candwin::kBackground;
  const Rgb label_colour = first ? candwin::kSelectedTextColour : candwin::kLabelColour;
  const Rgb word_colour = first ? candwin::kSelectedTextColour : candwin::kWordColour;
  const std::wstring label = numbered ? std::to_wstring(number) : L"";

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  RgbImage image;
  {
    tarnel::SelectedFont font(dc, 17, L"Microsoft YaHei UI");
    SIZE l{}, w{};
    GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &l);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &w);
    const int word_x = numbered ? l.cx + 4 : 0;
    const int width = word_x + w.cx, height = std::max(l.cy, w.cy);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(RGB(back.r, back.g, back.b));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(label_colour.r, label_colour.g, label_colour.b));
    TextOutW(dc, 0, 0, label.c_str(), static_cast<int>(label.size()));
    SetTextColor(dc, RGB(word_colour.r, word_colour.g, word_colour.b));
    TextOutW(dc, word_x, 0, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
    image = read_bitmap(dc, bitmap, width, height);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return image;
}

// Whether the picture appears, pixel for pixel, somewhere in the shot.
bool appears_in(const RgbImage& shot, const RgbImage& piece) {
  const std::size_t row = static_cast<std::size_t>(piece.width) * 3;
  auto line = [](const RgbImage& image, int x, int y) {
    return image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  };
  for (int y = 0; y + piece.height <= shot.height; ++y) {
    for (int x = 0; x + piece.width <= shot.width; ++x) {
      int j = 0;
      while (j < piece.height && std::equal(line(piece, 0, j), line(piece, 0, j) + row, line(shot, x, y + j))) ++j;
      if (j == piece.height) return true;
    }
  }
  return false;
}

// Whether the item appears whole in the shot: its number and word on one
// line, or the word's start there and its rest on the lines below (a word
// wider than the screen); the longest start that appears is where it broke.
bool item_appears_in(const RgbImage& shot, int number, const std::string& word) {
  const std::wstring text = tarnel::to_wide(word);
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.size();
    for (; end > from; --end) {
      if (end < text.size() && IS_LOW_SURROGATE(text[end])) continue;  // never half a character
      if (appears_in(shot, piece_as_drawn(number, from == 0, text.substr(from, end - from)))) break;
    }
    if (end == from) return false;
    from = end;
  }
  return true;
}

class CandidatePageDrawn : public TypingScenario {
 protected:
  // Types the letters into an empty document and lets the window draw.
  HWND type_and_draw(const std::string& letters) {
    d.context->view->geometry = ViewGeometry{40, 120, 16, 22};
    d.context->set_text(u"", 0);
    d.type(letters);
    pump_for(200);
    return visible_candidate_window();
  }
  // The text a key committed: the document before the letters still composing.
  std::string committed_by(WORD key) {
    d.press(key);
    const std::string text = d.text(), composing = d.composition();
    return text.substr(0, text.size() - std::min(text.size(), composing.size()));
  }
};

// Each pick is learned and may change the next page: the window is looked
// at anew before each digit.
TEST_F(CandidatePageDrawn, EveryCandidateADigitChoosesIsDrawnOnTheScreen) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  for (const std::string letters : kLongLetters) {
    SCOPED_TRACE(std::to_string(letters.size()) + " letters: " + letters);
    for (int number = 1; number <= kPageSize + 1; ++number) {
      HWND window = type_and_draw(letters);
      ASSERT_NE(window, nullptr);
      RECT rect{};
      GetWindowRect(window, &rect);
      EXPECT_GE(rect.left, work.left);
      EXPECT_LE(rect.right, work.right);
      const RgbImage shot = grab_screen(rect);
      const std::string word = committed_by(static_cast<WORD>('0' + number));
      if (number > kPageSize) {
        EXPECT_EQ(word, "") << "a digit past the page chose a word";
        EXPECT_EQ(d.composition(), letters);
      } else {
        ASSERT_FALSE(word.empty()) << "digit " << number << " chose nothing";
        EXPECT_TRUE(item_appears_in(shot, number, word))
            << "digit " << number << " chose " << word << ", which the window does not show";
      }
      d.press(VK_ESCAPE);
    }
  }
}

}  // namespace
}  // namespace tsf_host
