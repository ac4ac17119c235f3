// What the status bar and the panels it opens take from the application is
// given back when the text service is deactivated: no GDI object (an icon's
// bitmaps included) and no handle stays behind once the user has pointed at
// the bar and opened and closed the symbol and handwriting panels. Its own
// program, so that these are the first openings in the process.
#include "status_bar_support.h"

namespace tsf_host {
namespace {

struct Footprint {
  int gdi = 0;
  int handles = 0;
};

Footprint footprint() {
  settle(5);
  return {gdi_object_count(), handle_count()};
}

// A click on the application's own window: the system keeps its mouse
// settings open from the first click in a process on, whoever's window it is.
void click_host(const HostWindow& host) {
  const RECT r = window_rect(host.hwnd);
  mouse_to(r.left + 50, r.top + 50);
  mouse_down();
  mouse_up();
}

TEST(PanelResources, DeactivationGivesBackWhatTheBarAndItsPanelsTook) {
  use_build_engine();
  HostWindow host;
  Driver d;
  ASSERT_TRUE(d.tip);
  // A first round: the engine and the bar's first paint, which stay for the process.
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
  d.deactivate();
  click_host(host);
  const Footprint before = footprint();
  ASSERT_GT(before.gdi, 0);
  ASSERT_GT(before.handles, 0);

  ASSERT_EQ(d.activate(), S_OK);
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);
  settle();
  const struct {
    int slot;
    const wchar_t* panel_class;
  } panels[] = {{2, L"TarnelPanelWindow"}, {4, L"TarnelHwPanel"}};
  for (const auto& p : panels) {
    click_bar(bar, slot_centre(p.slot));
    EXPECT_TRUE(wait_for([&] { return visible_window_of_class(p.panel_class) != nullptr; }, 3000));
    click_bar(bar, slot_centre(p.slot));  // the same button closes it
    EXPECT_TRUE(wait_for([&] { return visible_window_of_class(p.panel_class) == nullptr; }, 3000));
  }
  d.deactivate();
  const Footprint after = footprint();
  EXPECT_EQ(after.gdi, before.gdi) << "GDI objects left behind";
  EXPECT_EQ(after.handles, before.handles) << "handles left behind";
}

}  // namespace
}  // namespace tsf_host
