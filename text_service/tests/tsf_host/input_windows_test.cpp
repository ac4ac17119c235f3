// Services of the input windows that the text service calls: the candidate
// window's show/hide/close, and the status bar's state, ownership mutex and
// window.
#include <gtest/gtest.h>

#include <thread>

#include "candidate_window/candidate_window_win.h"
#include "common/com_guard_win.h"
#include "common/module_refs.h"
#include "common/window_module_ref_win.h"
#include "engine_binding/engine_binding_win.h"
#include "panels/popup_window_win.h"
#include "panels/symbol_panel_win.h"
#include "state/text_service_state_win.h"
#include "status_bar/bar_binding_win.h"
#include "status_bar/status_bar_win.h"
#include "scenario_support.h"
#include "status_bar_mutex_probe.h"

namespace tarnel {
namespace {

// Showing candidates starts the typing engine's loader, whose thread holds a
// module reference until it has loaded the engine. The build's engine is
// loaded once before any test, so that no loader (nor a later try after a
// failed load) changes the count a test compares.
class LoadedEngine : public ::testing::Environment {
 public:
  void SetUp() override {
    tsf_host::use_build_engine();
    engine_handle();
    for (int waited = 0; engine_loader_running() && waited < 60000; waited += 20) Sleep(20);
    ASSERT_NE(engine_handle(), nullptr) << "the typing engine did not load";
  }
};
[[maybe_unused]] const auto* const loaded_engine = ::testing::AddGlobalTestEnvironment(new LoadedEngine);

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Holds the status bar's ownership mutex on a thread of its own, as another
// process showing the bar would.
class OtherOwner {
 public:
  OtherOwner() {
    thread_ = std::thread([this] {
      HANDLE m = CreateMutexW(nullptr, FALSE, kStatusBarOwnerMutex);
      WaitForSingleObject(m, 0);
      SetEvent(held_);
      WaitForSingleObject(release_, INFINITE);
      ReleaseMutex(m);
      CloseHandle(m);
    });
    WaitForSingleObject(held_, INFINITE);
  }
  ~OtherOwner() {
    SetEvent(release_);
    thread_.join();
    CloseHandle(held_);
    CloseHandle(release_);
  }

 private:
  HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread_;
};

TEST(StatusBar, ShowUpdateHide) {
  auto bar = status_bar_handle();
  show_status_bar(bar, false, true, 1);
  HWND window = bar->get().window;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(bar->get().visible);
  EXPECT_TRUE(owns_status_bar());
  EXPECT_FALSE(tsf_host::owner_mutex_free());
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) - 338 - 24);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right - r.left, 338);
  EXPECT_EQ(r.bottom - r.top, 34);
  EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

  update_status_bar(bar, true, false, 2);
  EXPECT_TRUE(bar->get().chinese);
  EXPECT_FALSE(bar->get().chinese_punct);
  EXPECT_EQ(bar->get().script_mode, 2);

  hide_status_bar();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(bar->get().window, nullptr);
  EXPECT_FALSE(bar->get().visible);
  EXPECT_FALSE(owns_status_bar());
  EXPECT_TRUE(tsf_host::owner_mutex_free());
  // Updating a hidden bar only records the modes.
  update_status_bar(bar, false, false, 0);
  EXPECT_EQ(bar->get().window, nullptr);
}

TEST(StatusBar, AnotherOwnerKeepsTheBarAway) {
  auto bar = status_bar_handle();
  {
    OtherOwner other;
    show_status_bar(bar, true, true, 0);
    EXPECT_EQ(bar->get().window, nullptr);
    EXPECT_FALSE(owns_status_bar());
    EXPECT_TRUE(bar->get().chinese);
  }
  show_status_bar(bar, true, true, 0);  // the next show tries again
  EXPECT_NE(bar->get().window, nullptr);
  close_status_bar();
  EXPECT_EQ(bar->get().window, nullptr);
  EXPECT_FALSE(owns_status_bar());
}

TEST(StatusBar, DraggedPositionIsKeptInsideTheWorkArea) {
  auto bar = status_bar_handle();
  const screen::Area work = work_area_at(POINT{0, 0});
  struct Case {
    std::pair<int, int> saved;
    int left, top;
  } cases[] = {
      {{100000, -15}, work.right - 338, work.top},
      {{-400, 100000}, work.left, work.bottom - 34},
  };
  for (const Case& c : cases) {
    bar->lock()->saved_pos = c.saved;
    show_status_bar(bar, true, true, 0);
    RECT r{};
    GetWindowRect(bar->get().window, &r);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    hide_status_bar();
  }
  bar->lock()->saved_pos.reset();
}

TEST(StatusBar, TheLatestBindingWinsAndTheOneBeforeTakesOverWhenItGoes) {
  const TextServiceState first = new_text_service_state(), second = new_text_service_state(),
                         third = new_text_service_state();
  for (const TextServiceState* s : {&first, &second, &third, &first}) bind_status_bar_flags(mode_switch_of(*s));
  auto bound = bound_status_bar_flags();
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->chinese_mode, first.chinese_mode) << "focused again: driven again";
  EXPECT_EQ(bound->chinese_punct, first.chinese_punct);
  EXPECT_EQ(bound->composing.input, first.input);

  BarHandOver next = unbind_status_bar_flags(second.chinese_mode);  // not the driven one
  EXPECT_FALSE(next.was_driven);
  ASSERT_TRUE(next.now_bound);
  EXPECT_EQ(next.now_bound->chinese_mode, first.chinese_mode);

  next = unbind_status_bar_flags(first.chinese_mode);
  EXPECT_TRUE(next.was_driven);
  ASSERT_TRUE(next.now_bound) << "a service still active takes the bar";
  EXPECT_EQ(next.now_bound->chinese_mode, third.chinese_mode);
  EXPECT_EQ(bound_status_bar_flags()->chinese_mode, third.chinese_mode);

  next = unbind_status_bar_flags(third.chinese_mode);
  EXPECT_TRUE(next.was_driven);
  EXPECT_FALSE(next.now_bound);
  EXPECT_FALSE(bound_status_bar_flags());
}

TextServiceState with_candidates(int n) {
  TextServiceState s = new_text_service_state();
  auto input = s.input->lock();
  input->buffer = "ni";
  for (int i = 0; i < n; ++i) input->candidates.push_back({"w" + std::to_string(i), 0});
  return s;
}

TEST(CandidateWindow, ShowsByTheCursorWithoutAContextAndHidesWhenEmpty) {
  SetCursorPos(200, 150);  // room on the screen right of and below the cursor
  TextServiceState s = with_candidates(7);
  show_candidates(1, nullptr, s);
  auto state = candidate_window_state();
  HWND window = state->get().window;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(state->get().preedit, "ni");
  EXPECT_EQ(state->get().words.size(), 7u);
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT r{};
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, cursor.x);
  EXPECT_EQ(r.top, cursor.y + 24);
  EXPECT_EQ(SendMessageW(window, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATE);

  TextServiceState empty = with_candidates(0);
  show_candidates(1, nullptr, empty);
  EXPECT_EQ(state->get().window, nullptr);
  EXPECT_FALSE(state->get().visible);
  EXPECT_FALSE(IsWindowVisible(window));
  pump();
  EXPECT_FALSE(IsWindow(window));
}

// Deactivation closes the window; a host may free the library right after, so
// the window is gone before the call returns, and while it exists it keeps
// the library loaded.
TEST(CandidateWindow, ClosedAtOnceAndHoldingTheLibraryWhileItExists) {
  for (void (*close)() : {close_candidate_window, hide_candidate_window}) {
    const long before = module_ref_count();
    TextServiceState s = with_candidates(3);
    show_candidates(1, nullptr, s);
    HWND window = candidate_window_state()->get().window;
    ASSERT_TRUE(IsWindow(window));
    EXPECT_EQ(module_ref_count(), before + 1);
    close();
    EXPECT_FALSE(IsWindow(window)) << "destroyed without waiting for the message loop";
    EXPECT_EQ(module_ref_count(), before);
  }
}

TEST(CandidateWindow, CloseKeepsTheVisibleMark) {
  TextServiceState s = with_candidates(2);
  show_candidates(1, nullptr, s);
  auto state = candidate_window_state();
  EXPECT_TRUE(state->get().visible);
  close_candidate_window();
  EXPECT_EQ(state->get().window, nullptr);
  EXPECT_TRUE(state->get().visible);
  hide_candidate_window();
  EXPECT_FALSE(state->get().visible);
  pump();
}

TEST(CandidateWindow, StaleAndDestroyedWindowsAreReplaced) {
  // A window of the class left behind by this process (another UI thread,
  // an earlier load of the library) is swept when a new one is made.
  ASSERT_TRUE(ensure_popup_class(kCandidateWindowClass, module_holding_wnd_proc<candidate_wnd_proc>));
  HWND stale = create_popup(kCandidateWindowClass, kCandidateWindowTitle, 10, 10);
  ShowWindow(stale, SW_SHOWNOACTIVATE);
  TextServiceState s = with_candidates(3);
  show_candidates(1, nullptr, s);
  pump();
  EXPECT_FALSE(IsWindow(stale));
  HWND first = candidate_window_state()->get().window;
  ASSERT_TRUE(IsWindow(first));

  DestroyWindow(first);  // from outside
  show_candidates(1, nullptr, s);
  HWND second = candidate_window_state()->get().window;
  EXPECT_TRUE(IsWindow(second));
  EXPECT_TRUE(IsWindowVisible(second));
  hide_candidate_window();
  pump();
}

TEST(SymbolPanel, HideForgetsAndDestroysTheWindow) {
  ASSERT_TRUE(ensure_popup_class(kSymbolPanelClass, DefWindowProcW));
  HWND panel = create_popup(kSymbolPanelClass, kSymbolPanelTitle, 10, 10);
  ShowWindow(panel, SW_SHOWNOACTIVATE);
  {
    auto state = symbol_panel_state()->lock();
    state->window = panel;
    state->visible = true;
  }
  hide_symbol_panel();
  EXPECT_FALSE(IsWindowVisible(panel));
  EXPECT_EQ(symbol_panel_state()->get().window, nullptr);
  EXPECT_FALSE(symbol_panel_state()->get().visible);
  DestroyWindow(panel);
  hide_symbol_panel();  // nothing to hide: no effect
}

}  // namespace
}  // namespace tarnel
