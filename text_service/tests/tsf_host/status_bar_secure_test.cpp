// The status bar on a secure desktop (logon screen, elevation prompt): the
// host runs with the system account's rights, so the bar starts no plug-in
// and opens nothing beyond typing, while its mode switches still work.
#include "status_bar_support.h"

namespace tsf_host {
namespace {

TEST(StatusBarOnASecureDesktop, StartsNoPluginButSwitchesModes) {
  use_build_engine();
  reset_dll_log();
  HostWindow host;
  PluginFolder plugins;
  Driver d;
  ASSERT_TRUE(d.tip);
  fake_elevation(d, false);
  d.thread_mgr->active_flags = 0x80000000 | TF_TMF_SECUREMODE;
  ASSERT_EQ(d.activate(), S_OK);
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);
  settle();

  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"TarnelTest_Marker_Event");
  click_bar(bar, plugin_centre(0));
  EXPECT_EQ(WaitForSingleObject(event, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "not even signalled";
  CloseHandle(event);
  click_bar(bar, plugin_centre(1));
  click_bar(bar, slot_centre(7));  // voice
  ASSERT_TRUE(choose_from_menu(bar, {VK_UP, VK_RETURN}));  // plug-in menu item
  settle(20);
  EXPECT_FALSE(file_exists(plugins.marker));
  EXPECT_FALSE(log_has("launched plugin"));
  EXPECT_FALSE(log_has("signaled running plugin"));

  // Nothing opens beyond the panels that type text.
  click_bar(bar, slot_centre(5));
  settle(20);
  EXPECT_EQ(visible_window_of_class(L"TarnelUserDict"), nullptr);
  click_bar(bar, slot_centre(2));
  EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelPanelWindow") != nullptr; }, 3000));
  click_bar(bar, slot_centre(2));

  const RECT r = window_rect(bar);
  auto chinese = [&] {
    const GlyphInk ink = ink_in(grab_screen(window_rect(bar)), RECT{34, 0, 72, kBarHeight});
    return ink.accent > ink.text;
  };
  ASSERT_TRUE(chinese());
  click_bar(bar, slot_centre(0));
  settle();
  EXPECT_FALSE(chinese()) << "the mode switch still works";
  EXPECT_EQ(window_rect(bar).left, r.left);
  EXPECT_EQ(d.deactivate(), S_OK);
}

}  // namespace
}  // namespace tsf_host
