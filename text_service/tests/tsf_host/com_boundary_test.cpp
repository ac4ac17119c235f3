// Exceptions stop where the host calls the text service: a COM method answers
// with an HRESULT and a window procedure with the message's default answer,
// instead of unwinding into the application.
#include <new>
#include <stdexcept>

#include "common/com_guard_win.h"
#include "scenario_support.h"

namespace tsf_host {
namespace {

TEST(ComBoundary, AThrowingHostGetsAnHResult) {
  use_build_engine();
  Driver d;
  ASSERT_TRUE(d.tip);
  d.thread_mgr->throw_in_get_focus = true;  // std::bad_alloc inside Activate
  EXPECT_EQ(d.activate(), E_OUTOFMEMORY);
  d.thread_mgr->throw_in_get_focus = false;
  EXPECT_EQ(d.deactivate(), S_OK);

  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
  d.context->throw_in_sessions = true;  // std::runtime_error inside OnKeyDown
  ComPtr<ITfKeyEventSink> sink = d.thread_mgr->key_sink;
  ASSERT_TRUE(sink);
  BOOL eaten = FALSE;
  EXPECT_EQ(sink->OnKeyDown(d.context.get(), 'N', 0, &eaten), E_FAIL);
  d.context->throw_in_sessions = false;
  // The service goes on working.
  d.press(VK_ESCAPE);
  d.type("ni");
  EXPECT_EQ(d.composition(), "ni");
  d.press(VK_ESCAPE);
  EXPECT_EQ(d.deactivate(), S_OK);
}

LRESULT CALLBACK throwing_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_GETTEXTLENGTH) throw std::bad_alloc();
  if (msg == WM_USER) throw 7;  // not even a std::exception
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST(ComBoundary, AThrowingWindowProcedureGivesTheDefaultAnswer) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = tarnel::guarded_wnd_proc<throwing_proc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TarnelThrowingTestWindow";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"abc", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 3);  // DefWindowProc's answer
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 0);
  DestroyWindow(hwnd);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(ComBoundary, HResultsOfExceptions) {
  auto of = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return tarnel::hresult_of_current_exception("test");
    }
    return S_OK;
  };
  EXPECT_EQ(of([] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(of([] { throw std::runtime_error("x"); }), E_FAIL);
  EXPECT_EQ(of([] { throw 1; }), E_FAIL);
}

}  // namespace
}  // namespace tsf_host
