// The status bar as a user meets it: painted on the (virtual) screen, clicked,
// dragged and its menu used with the real mouse and keyboard (SendInput), with
// two plug-in buttons from a test plugins.json. Screenshots are kept in
// <build>/artifacts.
#include <cstdlib>

#include "base/platform.h"
#include "db/data_folder.h"
#include "debug_log/debug_log.h"
#include "status_bar_support.h"

namespace tsf_host {
namespace {

constexpr int kWidthWithTwoPlugins = 338 + 2 * 38;
constexpr Rgb kBackground{247, 249, 250};

RECT slot_rect(int slot) { return {34 + 38 * slot, 0, 72 + 38 * slot, kBarHeight}; }
RECT plugin_rect(int j) { return {338 + 38 * j, 0, 376 + 38 * j, kBarHeight}; }

RgbImage shoot(HWND bar, const wchar_t* name) {
  settle();
  const RgbImage shot = grab_screen(window_rect(bar));
  const char* artifacts = std::getenv("TARNEL_ARTIFACTS");
  if (artifacts) {
    const std::wstring dir = wine_path(artifacts);
    CreateDirectoryW(dir.c_str(), nullptr);
    EXPECT_TRUE(write_png(dir + L"\\" + name, shot));
  }
  return shot;
}

class StatusBar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_build_engine();
    clear_script_preference();
  }
  void SetUp() override {
    reset_dll_log();
    ASSERT_TRUE(d.tip);
    fake_elevation(d, false);
    ASSERT_EQ(d.activate(), S_OK);
    bar = status_bar_window();
    ASSERT_NE(bar, nullptr);
    settle();
  }
  void TearDown() override {
    d.deactivate();
    settle(2);
  }
  // The bar is hidden and shown again (plug-ins reloaded), as when the focus
  // leaves the document and comes back.
  void reshow() {
    ComPtr<DocumentMgr> doc = d.document;
    d.focus_document(nullptr);
    d.focus_document(doc.get());
    bar = status_bar_window();
    settle();
  }

  HostWindow host;
  PluginFolder plugins;  // before the Driver: the first show reads it
  Driver d;
  HWND bar = nullptr;
};

TEST_F(StatusBar, PaintsEachModeAndThePluginButtons) {
  const RECT r = window_rect(bar);
  EXPECT_EQ(r.right - r.left, kWidthWithTwoPlugins);
  EXPECT_EQ(r.bottom - r.top, kBarHeight);
  EXPECT_EQ(r.left, 1024 - kWidthWithTwoPlugins - 24);  // first show: top right
  EXPECT_EQ(r.top, 40);

  RgbImage shot = shoot(bar, L"status_bar_chinese.png");
  EXPECT_EQ(at(shot, 200, 3), kBackground);
  EXPECT_EQ(at(shot, 34, 17), (Rgb{228, 233, 236}));  // the separator
  GlyphInk ink = ink_in(shot, slot_rect(0));
  EXPECT_GT(ink.accent, 20) << "中 in the accent colour";
  EXPECT_LT(ink.text, ink.accent);
  const int full_stop = ink_in(shot, slot_rect(1)).accent;
  EXPECT_GT(full_stop, 3) << "。 in the accent colour";
  for (int slot : {2, 4, 5, 6, 7}) {
    ink = ink_in(shot, slot_rect(slot));
    EXPECT_GT(ink.text, 20) << "slot " << slot << " in the text colour";
    EXPECT_LT(ink.accent, 3) << slot;
  }
  for (int j : {0, 1}) EXPECT_GT(ink_in(shot, plugin_rect(j)).text, 20) << "plug-in button " << j;
  // The emoji cell is drawn (through GDI under Wine) on the bar's background.
  EXPECT_GT(count(shot, slot_rect(3), [](Rgb c) { return !(c == kBackground); }), 20);
  EXPECT_EQ(at(shot, 34 + 38 * 3 + 1, 1), kBackground);

  click_bar(bar, slot_centre(0));
  shot = shoot(bar, L"status_bar_english.png");
  ink = ink_in(shot, slot_rect(0));
  EXPECT_GT(ink.text, 20) << "英 in the text colour";
  EXPECT_LT(ink.accent, 3);
  const int period = ink_in(shot, slot_rect(1)).accent;
  EXPECT_GT(period, 0) << ". in the accent colour";  // English switched punctuation too

  click_bar(bar, slot_centre(1));
  shot = shoot(bar, L"status_bar_english_fullwidth_punct.png");
  EXPECT_FALSE(shows_chinese(bar));
  EXPECT_EQ(ink_in(shot, slot_rect(1)).accent, full_stop);

  click_bar(bar, slot_centre(0));  // back to Chinese, with Chinese punctuation
  click_bar(bar, slot_centre(1));  // half-width punctuation alone
  shot = shoot(bar, L"status_bar_chinese_halfwidth_punct.png");
  EXPECT_TRUE(shows_chinese(bar));
  EXPECT_EQ(ink_in(shot, slot_rect(1)).accent, period);
  click_bar(bar, slot_centre(1));

  ASSERT_TRUE(d.wait_for_engine());
  click_bar(bar, slot_centre(6));
  shot = shoot(bar, L"status_bar_traditional.png");
  EXPECT_GT(ink_in(shot, slot_rect(6)).accent, 20) << "繁 in the accent colour";
  EXPECT_EQ(stored_script_mode(), 1);
  click_bar(bar, slot_centre(6));
  shot = shoot(bar, L"status_bar_simplified.png");
  EXPECT_LT(ink_in(shot, slot_rect(6)).accent, 3);
  EXPECT_EQ(stored_script_mode(), 0);
}

TEST_F(StatusBar, GdiObjectsStayFlatOverAThousandRepaints) {
  auto repaint = [&](int times) {
    for (int i = 0; i < times; ++i) RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  };
  // The thousand repaints take the GDI road for the emoji (no WIC factory,
  // and under Wine no colour emoji font), a few more the road of a colour
  // font where there is one: a blit of the kept cell through a DIB section
  // and a memory DC.
  fake_wic(d, true);
  repaint(5);
  unsigned long before = gdi_footprint();
  repaint(1000);
  EXPECT_LE(gdi_footprint(), before + 8);
  // Without the WIC factory the emoji is still drawn, in the text colour.
  settle();
  const RgbImage shot = grab_screen(window_rect(bar));
  EXPECT_GT(count(shot, slot_rect(3), [](Rgb c) { return !(c == kBackground); }), 20);
  fake_wic(d, false);
  repaint(2);
  before = gdi_footprint();
  repaint(30);
  EXPECT_LE(gdi_footprint(), before + 8);
}

TEST_F(StatusBar, ThreePixelsIsStillAClickFourDragTheBar) {
  RECT r = window_rect(bar);
  const int x = r.left + slot_centre(0), y = r.top + 17;
  ASSERT_TRUE(shows_chinese(bar));
  mouse_to(x, y);
  mouse_down();
  mouse_to(x + 3, y - 3);
  EXPECT_EQ(window_rect(bar).left, r.left);
  mouse_up();
  EXPECT_FALSE(shows_chinese(bar)) << "the press ran slot 0";

  mouse_to(x, y);
  mouse_down();
  mouse_to(x - 4, y);
  mouse_to(x - 100, y + 200);
  EXPECT_EQ(window_rect(bar).left, r.left - 100);
  EXPECT_EQ(window_rect(bar).top, r.top + 200);
  mouse_up();
  EXPECT_FALSE(shows_chinese(bar)) << "a release after a drag runs nothing";

  // Past the right edge the bar stops at it; the place is kept for later shows.
  r = window_rect(bar);
  mouse_to(r.left + 20, r.top + 17);
  mouse_down();
  mouse_to(r.left + 20 + 900, r.top + 17);
  mouse_up();
  EXPECT_EQ(window_rect(bar).right, 1024);
  const RECT dragged = window_rect(bar);
  reshow();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(window_rect(bar).left, dragged.left);
  EXPECT_EQ(window_rect(bar).top, dragged.top);
  click_bar(bar, slot_centre(0));  // back to Chinese for the next tests
}

TEST_F(StatusBar, LostMouseCaptureEndsThePress) {
  const RECT r = window_rect(bar);
  const bool chinese = shows_chinese(bar);
  HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  mouse_to(r.left + slot_centre(0), r.top + 17);
  mouse_down();
  SetCapture(other);  // another window takes the mouse
  settle(2);
  ReleaseCapture();
  mouse_to(r.left + slot_centre(0) - 150, r.top + 100);
  EXPECT_EQ(window_rect(bar).left, r.left) << "the bar does not follow the cursor";
  mouse_up();
  EXPECT_EQ(window_rect(bar).left, r.left);
  EXPECT_EQ(shows_chinese(bar), chinese) << "the lost press runs nothing";
  DestroyWindow(other);
}

TEST_F(StatusBar, MenuSwitchesModesAndStartsPlugins) {
  ASSERT_TRUE(shows_chinese(bar));
  ASSERT_TRUE(choose_from_menu(bar, {VK_ESCAPE}));
  EXPECT_TRUE(shows_chinese(bar)) << "a dismissed menu does nothing";
  ASSERT_TRUE(choose_from_menu(bar, {VK_DOWN, VK_RETURN}));  // the first item
  EXPECT_FALSE(shows_chinese(bar));
  ASSERT_TRUE(choose_from_menu(bar, {VK_DOWN, VK_RETURN}));
  EXPECT_TRUE(shows_chinese(bar));

  ASSERT_TRUE(choose_from_menu(bar, {VK_UP, VK_RETURN}));  // the last item: plug-in "第二"
  EXPECT_TRUE(wait_for([&] { return file_exists(plugins.marker); }));
  EXPECT_TRUE(log_has("[plugin] launched plugin 'second' ret=HINSTANCE(0x"));
}

TEST_F(StatusBar, SlotsAndMenuOpenTheOtherWindows) {
  click_bar(bar, slot_centre(2));
  EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelPanelWindow") != nullptr; }, 3000));
  click_bar(bar, slot_centre(2));  // the same kind again closes the panel
  EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelPanelWindow") == nullptr; }, 3000));

  click_bar(bar, slot_centre(4));
  EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelHwPanel") != nullptr; }, 3000));
  click_bar(bar, slot_centre(4));  // shown: the slot closes it
  EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelHwPanel") == nullptr; }, 3000));

  click_bar(bar, slot_centre(5));
  HWND dict = nullptr;
  EXPECT_TRUE(wait_for([&] { return (dict = visible_window_of_class(L"TarnelUserDict")) != nullptr; }, 5000));
  if (dict) SendMessageW(dict, WM_CLOSE, 0, 0);

  // The ninth item is "关于".
  ASSERT_TRUE(choose_from_menu(bar, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN,
                                     VK_DOWN, VK_RETURN}));
  HWND about = nullptr;
  EXPECT_TRUE(wait_for([&] { return (about = visible_window_of_class(L"TarnelAboutWin")) != nullptr; }, 5000));
  if (about) SendMessageW(about, WM_CLOSE, 0, 0);
  settle();
}

TEST_F(StatusBar, MenuStartsThePluginItShowedEvenWhenTheListChangedMeanwhile) {
  // While the menu is open, a show on another thread reloads a list in which
  // the last button is a different plug-in.
  bool seen = false;
  std::thread chooser([&] {
    for (int i = 0; i < 200 && !seen; ++i) {
      seen = open_menu_window() != nullptr;
      Sleep(25);
    }
    write_file(plugins.dir + L"\\plugins.json",
               "{\"plugins\":[{\"id\":\"marker\",\"name\":\"m\",\"exe\":\"" + json_path(PluginFolder::exe()) +
                   "\",\"event\":\"E1\",\"button\":\"m\"},{\"id\":\"swapped\",\"name\":\"s\",\"exe\":\"" +
                   json_path(PluginFolder::exe()) + "\",\"event\":\"E2\",\"button\":\"s\"}]}");
    d.focus_document(d.document.get());  // show_status_bar on this thread
    Sleep(100);
    key(VK_UP);
    Sleep(60);
    key(VK_RETURN);
  });
  click_bar(bar, 17);
  chooser.join();
  settle(5);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(log_has("trigger 'second' but not available")) << read_file(dll_log());
  EXPECT_FALSE(log_has("'swapped'"));
  plugins.write_plugins(PluginFolder::exe());
}

TEST_F(StatusBar, PluginButtonStartsTheProgramOrSignalsTheRunningOne) {
  click_bar(bar, plugin_centre(0));
  EXPECT_TRUE(wait_for([&] { return read_file(plugins.marker) == "started"; }));
  EXPECT_TRUE(log_has("[plugin] launched plugin 'marker' ret=HINSTANCE(0x"));

  // Running (its event exists): signalled, not started again.
  DeleteFileW(plugins.marker.c_str());
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"TarnelTest_Marker_Event");
  click_bar(bar, plugin_centre(0));
  EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
  EXPECT_TRUE(log_has("[plugin] signaled running plugin 'marker'"));
  CloseHandle(event);
  settle(20);
  EXPECT_FALSE(file_exists(plugins.marker));

  // The voice slot without an installed voice program only leaves a line.
  click_bar(bar, slot_centre(7));
  EXPECT_TRUE(log_has("[plugin] trigger 'voice' but not available"));
}

// plugins.json is the user's to write: an elevated host shows none of its
// buttons and neither signals nor starts what it names, even a "voice" entry
// whose event exists as if its program ran.
TEST_F(StatusBar, ElevatedHostsFollowNothingInPluginsJson) {
  write_file(plugins.dir + L"\\plugins.json",
             "{\"plugins\":[{\"id\":\"voice\",\"name\":\"v\",\"exe\":\"" + json_path(PluginFolder::exe()) +
                 "\",\"event\":\"TarnelTest_Voice_Event\"},{\"id\":\"second\",\"name\":\"s\",\"exe\":\"" +
                 json_path(PluginFolder::exe()) + "\",\"event\":\"TarnelTest_Second_Event\",\"button\":\"s\"}]}");
  HANDLE voice = CreateEventW(nullptr, FALSE, FALSE, L"TarnelTest_Voice_Event");
  // An elevated library keeps its log in the account's own folder, not where
  // LOCALAPPDATA points.
  const auto account = tarnel::account_local_data_folder();
  ASSERT_TRUE(account.has_value());
  const std::wstring elevated_log = tarnel::to_wide(tarnel::dll_log_path_under(tarnel::path_to_utf8(*account)));
  DeleteFileW(elevated_log.c_str());
  fake_elevation(d, true);
  reshow();
  ASSERT_NE(bar, nullptr);
  const RECT r = window_rect(bar);
  EXPECT_EQ(r.right - r.left, 338) << "no plug-in buttons";
  click_bar(bar, slot_centre(7));
  EXPECT_EQ(WaitForSingleObject(voice, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "not signalled";
  settle(10);
  EXPECT_FALSE(file_exists(plugins.marker));
  EXPECT_NE(read_file(elevated_log).find("[plugin] trigger 'voice' but not available"), std::string::npos)
      << read_file(elevated_log);
  CloseHandle(voice);
  fake_elevation(d, false);
}

TEST_F(StatusBar, OnlyARegularFileOnALocalDriveIsStarted) {
  plugins.write_plugins(plugins.local);  // an existing folder
  reshow();
  ASSERT_NE(bar, nullptr);
  click_bar(bar, plugin_centre(0));
  settle(10);
  EXPECT_TRUE(log_has("not started: " + json_path(plugins.local).substr(0, 2)));
  EXPECT_TRUE(log_has("is not a regular file on a local drive")) << read_file(dll_log());
  EXPECT_FALSE(log_has("launched plugin 'marker'"));
  plugins.write_plugins(PluginFolder::exe());
}

TEST_F(StatusBar, WithoutLocalAppDataAPlantedPluginsJsonIsNotRead) {
  CreateDirectoryW(LR"(C:\Temp\Tarnel)", nullptr);
  write_file(LR"(C:\Temp\Tarnel\plugins.json)",
             "{\"plugins\":[{\"id\":\"planted\",\"name\":\"p\",\"exe\":\"" + json_path(PluginFolder::exe()) +
                 "\",\"event\":\"E\",\"button\":\"p\"}]}");
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  _wputenv_s(L"LOCALAPPDATA", L"");
  reshow();
  ASSERT_NE(bar, nullptr);
  const RECT r = window_rect(bar);
  EXPECT_EQ(r.right - r.left, 338) << "no plug-in buttons";
  set_env(L"LOCALAPPDATA", plugins.local);
  DeleteFileW(LR"(C:\Temp\Tarnel\plugins.json)");
}

// A user leaves the bar low on the screen: it cannot be dragged past the work
// area's bottom or top, and the panels open above it. Esc typed into the
// application closes the symbol panel (it never takes the keyboard itself).
TEST_F(StatusBar, LowBarKeepsItselfAndItsPanelsOnTheWorkArea) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  auto drag_to = [&](int x, int y) {
    const RECT r = window_rect(bar);
    mouse_to(r.left + 20, r.top + 17);
    mouse_down();
    mouse_to(r.left + 26, r.top + 17);
    mouse_to(x, y);
    mouse_up();
    return window_rect(bar);
  };
  RECT r = drag_to(300, 0);
  EXPECT_EQ(r.top, work.top);
  r = drag_to(300, GetSystemMetrics(SM_CYSCREEN) - 1);
  EXPECT_EQ(r.bottom, work.bottom);
  EXPECT_GE(r.left, work.left);

  click_bar(bar, slot_centre(4));  // 写
  HWND panel = nullptr;
  ASSERT_TRUE(wait_for([&] { return (panel = visible_window_of_class(L"TarnelHwPanel")) != nullptr; }, 3000));
  RECT p = window_rect(panel);
  EXPECT_EQ(p.bottom, r.top - 4) << "the handwriting panel opens above the bar";
  EXPECT_GE(p.top, work.top);
  EXPECT_EQ(p.left, r.left);
  settle();
  const RgbImage shot = grab_screen({r.left - 10, p.top - 10, std::max(p.right, r.right) + 10, r.bottom});
  const char* artifacts = std::getenv("TARNEL_ARTIFACTS");
  if (artifacts) {
    const std::wstring dir = wine_path(artifacts);
    CreateDirectoryW(dir.c_str(), nullptr);
    EXPECT_TRUE(write_png(dir + L"\\handwriting_panel_above_low_bar.png", shot));
  }
  click_bar(bar, slot_centre(4));
  ASSERT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelHwPanel") == nullptr; }, 3000));

  click_bar(bar, slot_centre(2));  // 符
  ASSERT_TRUE(wait_for([&] { return (panel = visible_window_of_class(L"TarnelPanelWindow")) != nullptr; }, 3000));
  p = window_rect(panel);
  EXPECT_EQ(p.bottom, r.top - 4) << "the symbol panel opens above the bar";
  ASSERT_TRUE(d.wait_for_engine());
  d.type("ni");
  EXPECT_TRUE(d.press(VK_ESCAPE).eaten);
  EXPECT_EQ(d.composition(), "") << "Esc cancels the letters first";
  EXPECT_NE(visible_window_of_class(L"TarnelPanelWindow"), nullptr);
  const KeyResult esc = d.press(VK_ESCAPE);
  EXPECT_TRUE(esc.claimed && esc.eaten);
  EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelPanelWindow") == nullptr; }, 3000));
  EXPECT_FALSE(d.press(VK_ESCAPE).claimed) << "with nothing to close Esc goes to the application";
}

}  // namespace
}  // namespace tsf_host
