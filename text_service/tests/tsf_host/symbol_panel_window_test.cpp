// The symbol and emoji panel on the (virtual) screen: placement beside a
// stand-in status bar, the symbol and emoji tabs as drawn (screenshots kept in
// <build>/artifacts), clicks and the wheel, typing items into a focused EDIT
// control with real mouse clicks, and GDI objects over many repaints.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/wide_win.h"
#include "host_driver.h"
#include "panels/colour_text_win.h"
#include "panels/symbol_panel_paint_win.h"
#include "panels/symbol_panel_win.h"
#include "png_writer.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

using tarnel::hide_symbol_panel;
using tarnel::open_symbol_panel;
using tarnel::symbol_panel_state;
using tarnel::symbols::PanelKind;

constexpr int kBarX = 60, kBarY = 40, kBarW = 338, kBarH = 34;

// A plain top-level window with an EDIT control, standing in for the
// application that has the keyboard focus, and a popup standing in for the
// status bar that anchors the panel.
class SymbolPanelWindow : public ::testing::Test {
 protected:
  // The windows live for the whole suite: destroying a top-level window costs
  // Wine about two seconds.
  static void SetUpTestSuite() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    app_ = CreateWindowExW(0, L"STATIC", L"app", WS_OVERLAPPED | WS_VISIBLE, 600, 300, 400, 120, nullptr, nullptr,
                           module, nullptr);
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 360, 40, app_, nullptr,
                            module, nullptr);
    bar_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"bar",
                           WS_POPUP | WS_VISIBLE, kBarX, kBarY, kBarW, kBarH, nullptr, nullptr, module, nullptr);
  }
  static void TearDownTestSuite() {
    DestroyWindow(bar_);
    DestroyWindow(app_);
  }

  void SetUp() override {
    ASSERT_TRUE(app_ && edit_ && bar_);
    hide_symbol_panel();
    *symbol_panel_state()->lock() = tarnel::SymbolPanelState{};
    tarnel::set_symbol_panel_direct2d(true);
    SetWindowPos(bar_, nullptr, kBarX, kBarY, kBarW, kBarH, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(edit_, L"");
    SetForegroundWindow(app_);
    SetFocus(edit_);
    pump_for(100);
  }
  void TearDown() override {
    hide_symbol_panel();
    tarnel::set_symbol_panel_direct2d(true);
  }

  HWND panel() const { return symbol_panel_state()->get().window; }

  RECT panel_rect() const {
    RECT r{};
    GetWindowRect(panel(), &r);
    return r;
  }

  // Screenshot of the panel with a margin of 10 px, kept as an artifact.
  RgbImage shoot(const wchar_t* file) {
    pump_for(300);  // let the X server draw
    const RECT r = panel_rect();
    const RgbImage shot = grab_screen({r.left - 10, r.top - 10, r.right + 10, r.bottom + 10});
    const char* artifacts = std::getenv("TARNEL_ARTIFACTS");
    EXPECT_NE(artifacts, nullptr);
    if (artifacts) {
      const std::wstring dir = wine_path(artifacts);
      CreateDirectoryW(dir.c_str(), nullptr);
      EXPECT_TRUE(write_png(dir + L"\\" + file, shot));
    }
    return shot;
  }

  // A real left click at a client point of the panel.
  void click(int x, int y) {
    const RECT r = panel_rect();
    const int sx = r.left + x, sy = r.top + y;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in) {
      i.type = INPUT_MOUSE;
      i.mi.dx = sx * 65535 / (w - 1);
      i.mi.dy = sy * 65535 / (h - 1);
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, in, sizeof(INPUT));
    pump_for(200);
  }

  std::u16string edit_text() const {
    wchar_t buf[256] = {};
    GetWindowTextW(edit_, buf, 256);
    return std::u16string(reinterpret_cast<const char16_t*>(buf));
  }

  static inline HWND app_ = nullptr, edit_ = nullptr, bar_ = nullptr;
};

LPARAM at_point(int x, int y) { return MAKELPARAM(x, y); }

bool close_to(Rgb c, Rgb want, int tolerance) {
  return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
         std::abs(c.b - want.b) <= tolerance;
}

// Of the 26 cells of the first two grid rows of a screenshot (taken with a
// margin of 10 px), how many hold a glyph unlike every other cell's: a font
// without the characters draws the same missing-glyph box in each.
int distinct_glyphs_in_first_two_rows(const RgbImage& shot) {
  std::set<std::vector<int>> glyphs;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 13; ++column) {
      const int left = 10 + 110 + 30 * column + 2, top = 10 + 6 + 30 * row + 2;
      std::vector<int> ink;
      for (int y = top; y < top + 27; ++y)
        for (int x = left; x < left + 27; ++x) {
          const Rgb c = at(shot, x, y);
          ink.push_back(c.r + c.g + c.b < 450 ? 1 : 0);
        }
      if (std::count(ink.begin(), ink.end(), 1) > 10) glyphs.insert(ink);
    }
  }
  return static_cast<int>(glyphs.size());
}

TEST_F(SymbolPanelWindow, SymbolTabBelowTheBarWithCategoriesAndGrid) {
  open_symbol_panel(PanelKind::Symbols, bar_);
  ASSERT_NE(panel(), nullptr);
  EXPECT_TRUE(IsWindowVisible(panel()));
  EXPECT_TRUE(symbol_panel_state()->get().visible);
  const RECT r = panel_rect();
  EXPECT_EQ(r.left, kBarX);
  EXPECT_EQ(r.top, kBarY + kBarH + 4);
  EXPECT_EQ(r.right - r.left, 506);
  EXPECT_EQ(r.bottom - r.top, 444 + 28);  // 箭头: 11 rows, the symbols' minimum; the footer
  EXPECT_EQ(SendMessageW(panel(), WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);
  EXPECT_EQ(SendMessageW(panel(), WM_NCHITTEST, 0, 0), HTCLIENT);

  const RgbImage shot = shoot(L"symbol_panel_symbols.png");
  auto px = [&](int x, int y) { return at(shot, x + 10, y + 10); };
  EXPECT_EQ(px(8, 8), (Rgb{212, 228, 240}));   // the selected category's background
  EXPECT_EQ(px(8, 32), (Rgb{255, 255, 255}));  // the next category's
  EXPECT_EQ(px(110, 20), (Rgb{221, 221, 221}));  // first grid column line
  EXPECT_EQ(px(120, 6), (Rgb{221, 221, 221}));   // top grid line
  EXPECT_EQ(px(120, 6 + 30 * 11), (Rgb{221, 221, 221}));  // bottom line under the 11th row
  EXPECT_EQ(px(120, 6 + 30 * 11 + 5), (Rgb{255, 255, 255}));  // nothing below it
  EXPECT_EQ(px(120, 444), (Rgb{221, 221, 221}));  // the footer's line
  // "× 关闭" at the footer's right.
  EXPECT_GT(count(shot, {10 + 506 - 6 - 72, 10 + 444 + 3, 10 + 500, 10 + 472 - 3},
                  [](Rgb c) { return c.r < 200 && c.r == c.g; }),
            10);
  // Glyphs: the category names and the arrows of the first row.
  auto dark = [](Rgb c) { return c.r < 150 && c.g < 150 && c.b < 150; };
  auto orange = [](Rgb c) { return c.r > 150 && c.g < 170 && c.b < 120; };
  EXPECT_GT(count(shot, {10 + 6, 10 + 6, 10 + 110, 10 + 30}, orange), 10);  // "箭头", selected
  EXPECT_GT(count(shot, {10 + 6, 10 + 30, 10 + 110, 10 + 54}, [](Rgb c) { return c.r < 200 && c.r == c.g; }),
            10);
  EXPECT_GT(count(shot, {10 + 111, 10 + 7, 10 + 499, 10 + 35}, dark), 60);
}

TEST_F(SymbolPanelWindow, CategoryClicksResizeAndTheWheelScrollsOneRowAtATime) {
  open_symbol_panel(PanelKind::Symbols, bar_);
  HWND w = panel();
  ASSERT_NE(w, nullptr);
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * 5 + 10));  // 数学运算符
  EXPECT_EQ(symbol_panel_state()->get().category, 5u);
  EXPECT_EQ(panel_rect().bottom - panel_rect().top, 462 + 28);
  for (int i = 0; i < 20; ++i) SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(symbol_panel_state()->get().scroll, 15);  // 30 rows, 15 shown
  SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(symbol_panel_state()->get().scroll, 14);
  SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0);  // a zero delta scrolls down
  EXPECT_EQ(symbol_panel_state()->get().scroll, 15);
  shoot(L"symbol_panel_symbols_scrolled.png");

  // The selected category again: back to the top.
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * 5 + 10));
  EXPECT_EQ(symbol_panel_state()->get().scroll, 0);
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * 13 + 2));  // 国际音标, 2 rows
  EXPECT_EQ(symbol_panel_state()->get().category, 13u);
  EXPECT_EQ(panel_rect().bottom - panel_rect().top, 444 + 28);
  SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
  EXPECT_EQ(symbol_panel_state()->get().scroll, 0);

  // Below the last category and after the last item: nothing happens.
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * 18 + 2));
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at_point(110 + 30 * 5, 6 + 30 + 2));  // item 18 of 17
  EXPECT_EQ(symbol_panel_state()->get().category, 13u);
  EXPECT_EQ(edit_text(), u"");

  // Hidden and opened again: the category is kept, the scroll is not.
  hide_symbol_panel();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(panel(), nullptr);
  open_symbol_panel(PanelKind::Symbols, bar_);
  EXPECT_EQ(symbol_panel_state()->get().category, 13u);
  EXPECT_NE(panel(), nullptr);
}

TEST_F(SymbolPanelWindow, EmojiButtonSwitchesTheTabAndClosesItWhenPressedAgain) {
  open_symbol_panel(PanelKind::Symbols, bar_);
  SendMessageW(panel(), WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * 3 + 2));
  HWND w = panel();
  open_symbol_panel(PanelKind::Emoji, bar_);
  EXPECT_EQ(panel(), w);  // switched in place
  EXPECT_EQ(symbol_panel_state()->get().category, 0u);
  EXPECT_EQ(panel_rect().bottom - panel_rect().top, 252 + 28);  // 笑脸, 4 rows: max(240, 120) + 12; the footer

  // Direct2D draws the emoji (under Wine in one colour, from the emoji face's
  // stand-in): no pixel test beyond the selected category's fill, and that
  // the cells show different glyphs.
  const RgbImage shot = shoot(L"symbol_panel_emoji.png");
  EXPECT_TRUE(close_to(at(shot, 10 + 58, 10 + 18), {244, 228, 212}, 3)) << at(shot, 10 + 58, 10 + 18);
  EXPECT_EQ(distinct_glyphs_in_first_two_rows(shot), 26);

  // Without Direct2D the same tab is painted through GDI.
  tarnel::set_symbol_panel_direct2d(false);
  InvalidateRect(panel(), nullptr, TRUE);
  UpdateWindow(panel());  // painted now, not when a loaded machine gets to it
  const RgbImage gdi = shoot(L"symbol_panel_emoji_gdi.png");
  EXPECT_EQ(at(gdi, 10 + 8, 10 + 8), (Rgb{212, 228, 240}));
  EXPECT_EQ(at(gdi, 10 + 110, 10 + 20), (Rgb{221, 221, 221}));
  EXPECT_EQ(at(gdi, 10 + 120, 10 + 6 + 30 * 4), (Rgb{221, 221, 221}));
  EXPECT_EQ(distinct_glyphs_in_first_two_rows(gdi), 26);

  open_symbol_panel(PanelKind::Emoji, bar_);
  EXPECT_EQ(panel(), nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(symbol_panel_state()->get().visible);
}

// What the emoji painting made for the window (a render target holding the
// process's Direct2D factory) goes with the window, not with the thread.
TEST_F(SymbolPanelWindow, EmojiPaintingIsGivenBackWithTheWindow) {
  const auto factory_refs = [] {
    const auto factory = tarnel::shared_d2d_factory();
    if (!factory) return 0ul;
    factory->AddRef();
    return static_cast<unsigned long>(factory->Release());
  };
  const unsigned long before = factory_refs();
  if (before == 0) GTEST_SKIP() << "no Direct2D here";
  open_symbol_panel(PanelKind::Emoji, bar_);
  UpdateWindow(panel());
  EXPECT_GT(factory_refs(), before) << "the emoji were not painted through Direct2D";
  hide_symbol_panel();
  EXPECT_EQ(factory_refs(), before) << "still held after the window has gone";
}

TEST_F(SymbolPanelWindow, StaysOnTheWorkAreaBesideALowBarAndWhenItGrows) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  SetWindowPos(bar_, nullptr, kBarX, work.bottom - 100, kBarW, kBarH, SWP_NOZORDER | SWP_NOACTIVATE);
  open_symbol_panel(PanelKind::Emoji, bar_);
  RECT r = panel_rect();
  EXPECT_EQ(r.top, work.bottom - 100 - 280 - 4);  // above the bar
  EXPECT_EQ(r.left, kBarX);
  hide_symbol_panel();

  // Room below for the first category (472 px), not for a taller one (490):
  // the panel moves up as it grows.
  SetWindowPos(bar_, nullptr, kBarX, work.bottom - 472 - 4 - kBarH, kBarW, kBarH, SWP_NOZORDER | SWP_NOACTIVATE);
  open_symbol_panel(PanelKind::Symbols, bar_);
  EXPECT_EQ(panel_rect().bottom, work.bottom);
  SendMessageW(panel(), WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * 5 + 10));  // 数学运算符
  r = panel_rect();
  EXPECT_EQ(r.bottom - r.top, 490);
  EXPECT_EQ(r.bottom, work.bottom);
}

TEST_F(SymbolPanelWindow, CloseControlAndEscClose) {
  open_symbol_panel(PanelKind::Symbols, bar_);
  ASSERT_NE(panel(), nullptr);
  click(506 - 6 - 36, 472 - 14);  // "× 关闭"
  EXPECT_EQ(panel(), nullptr);
  EXPECT_FALSE(symbol_panel_state()->get().visible);
  EXPECT_EQ(edit_text(), u"");

  open_symbol_panel(PanelKind::Emoji, bar_);
  HWND w = panel();
  ASSERT_NE(w, nullptr);
  SendMessageW(w, WM_KEYDOWN, 'A', 0);
  EXPECT_TRUE(IsWindowVisible(w));
  SendMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(symbol_panel_state()->get().visible);
}

TEST_F(SymbolPanelWindow, ClickedItemsAreTypedIntoTheFocusedEdit) {
  open_symbol_panel(PanelKind::Emoji, bar_);
  ASSERT_NE(panel(), nullptr);
  click(110 + 15, 6 + 15);  // 😀, the first item
  EXPECT_EQ(edit_text(), u"\U0001F600");
  EXPECT_EQ(GetFocus(), edit_);

  click(50, 6 + 24 * 8 + 12);  // 符号
  EXPECT_EQ(symbol_panel_state()->get().category, 8u);
  click(110 + 30 * 7 + 15, 6 + 15);  // the rainbow flag, four code points
  EXPECT_EQ(edit_text(), u"\U0001F600\U0001F3F3\uFE0F\u200D\U0001F308");

  click(110 + 30 * 8 + 15, 6 + 15);  // the pirate flag
  EXPECT_EQ(edit_text(), u"\U0001F600\U0001F3F3\uFE0F\u200D\U0001F308\U0001F3F4\u200D\u2620\uFE0F");
  EXPECT_EQ(GetFocus(), edit_);
  EXPECT_TRUE(IsWindowVisible(panel()));  // the panel stays open
}

// The code points of a UTF-8 item, as "U+2103".
std::string code_points(std::string_view item) {
  std::string out;
  for (wchar_t u : tarnel::to_wide(item)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// The ink of a grid cell of a panel screenshot (1 where a pixel is not white),
// inside its grid lines (its left and top lines; the right and bottom ones are
// the next cells').
std::vector<int> cell_ink(const RgbImage& shot, std::size_t slot) {
  const tarnel::screen::Area cell = tarnel::symbols::cell_rect(slot);
  std::vector<int> ink;
  for (int y = cell.top + 1; y < cell.bottom; ++y)
    for (int x = cell.left + 1; x < cell.right; ++x) {
      const Rgb c = at(shot, x, y);
      ink.push_back(c.r + c.g + c.b < 720 ? 1 : 0);
    }
  return ink;
}

// Every cell of every page of the symbol tab shows its symbol: a symbol the
// panel's font lacks is drawn from a fallback face, neither left blank nor
// drawn as the missing-glyph box, which looks the same in every cell that has
// one (a few symbols, such as light and heavy box-drawing lines, may look
// alike at this size; a run of five or more does not). The ideographic space,
// white space by nature, is the one item without ink.
TEST_F(SymbolPanelWindow, EverySymbolOfEveryPageIsDrawn) {
  using namespace tarnel::symbols;
  open_symbol_panel(PanelKind::Symbols, bar_);
  HWND w = panel();
  ASSERT_NE(w, nullptr);
  const auto categories = catalogue(PanelKind::Symbols);
  std::vector<std::string> missing;
  std::size_t checked = 0;
  for (std::size_t c = 0; c < categories.size(); ++c) {
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at_point(50, 6 + 24 * static_cast<int>(c) + 10));
    ASSERT_EQ(symbol_panel_state()->get().category, c);
    ASSERT_EQ(symbol_panel_state()->get().scroll, 0);
    const auto items = categories[c].items;
    const int last = std::max(row_count(items.size()) - kMaxVisibleRows, 0);
    std::set<std::size_t> seen;
    for (int scroll = 0;; scroll = std::min(scroll + kMaxVisibleRows, last)) {
      while (symbol_panel_state()->get().scroll < scroll)
        SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
      RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      pump_for(60);
      const RgbImage shot = grab_screen(panel_rect());
      const auto shown = visible_items(items, scroll);
      std::map<std::vector<int>, std::vector<std::string_view>> looks;  // ink -> items drawn so
      for (std::size_t slot = 0; slot < shown.size(); ++slot) looks[cell_ink(shot, slot)].push_back(shown[slot]);
      for (std::size_t slot = 0; slot < shown.size(); ++slot) {
        const std::size_t index = static_cast<std::size_t>(scroll) * kColumns + slot;
        if (!seen.insert(index).second || shown[slot] == "\u3000") continue;
        ++checked;
        const std::vector<int> ink = cell_ink(shot, slot);
        const bool blank = std::count(ink.begin(), ink.end(), 1) < 2;
        const bool shared = looks[ink].size() >= 5;
        if (blank || shared)
          missing.push_back(std::string(categories[c].name) + " " + code_points(shown[slot]) +
                            (blank ? " blank" : " drawn like four other symbols or more"));
      }
      if (scroll == last) break;
    }
  }
  std::size_t drawable = 0;
  for (const auto& category : categories)
    drawable += static_cast<std::size_t>(std::count_if(category.items.begin(), category.items.end(),
                                                       [](std::string_view item) { return item != "\u3000"; }));
  EXPECT_EQ(checked, drawable);
  std::string list;
  for (const std::string& m : missing) list += m + "\n";
  EXPECT_TRUE(missing.empty()) << missing.size() << " symbols not drawn:\n" << list;
}

// The process's GDI objects. Wine answers GetGuiResources with 0; there every
// live object is found by its handle's index (the low word of the handle).
DWORD gdi_objects() {
  if (const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return n;
  DWORD live = 0;
  for (ULONG_PTR index = 1; index <= 0xFFFF; ++index) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++live;
  }
  return live;
}

TEST_F(SymbolPanelWindow, RepaintsLeaveNoGdiObjectsBehind) {
  struct Case {
    PanelKind kind;
    bool direct2d;
  } cases[] = {{PanelKind::Symbols, true}, {PanelKind::Emoji, true}, {PanelKind::Emoji, false}};
  for (const Case& c : cases) {
    tarnel::set_symbol_panel_direct2d(c.direct2d);
    if (!symbol_panel_state()->get().visible || symbol_panel_state()->get().kind != c.kind) {
      open_symbol_panel(c.kind, bar_);
    }
    HWND w = panel();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 10; ++i) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    const DWORD before = gdi_objects();
    for (int i = 0; i < 1000; ++i) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_GT(before, 0u);
    EXPECT_LE(gdi_objects(), before + 2) << static_cast<int>(c.kind) << " " << c.direct2d;
  }
}

}  // namespace
}  // namespace tsf_host
