// The About window on the (virtual) screen: every page kept as a screenshot,
// page changes, the Open API page's controls writing open_api.json and its
// validation messages, what it says about the service, the copy button,
// Escape and re-opening.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "about_window/about_pages.h"
#include "about_window/about_window_win.h"
#include "about_window/open_api_page.h"
#include "common/wide_win.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

using namespace tarnel;

HWND about_window() { return FindWindowW(kAboutClass, nullptr); }

std::wstring title(HWND hwnd) {
  wchar_t buf[256] = {};
  GetWindowTextW(hwnd, buf, 256);
  return buf;
}

SIZE outer_size(HWND hwnd) {
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

void shoot(HWND hwnd, const wchar_t* name) {
  pump_for(250);
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  EXPECT_TRUE(save_screenshot({rc.left - 10, rc.top - 10, rc.right + 10, rc.bottom + 10}, name));
}

void click_client(HWND hwnd, int x, int y) {
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  pump_for(50);
}

std::string read_file(const std::wstring& path) {
  std::ifstream f(path.c_str(), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class AboutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    local_ = std::wstring(temp) + L"tarnel_about_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(local_.c_str(), nullptr);
    SetEnvironmentVariableW(L"LOCALAPPDATA", local_.c_str());
    config_ = local_ + L"\\Tarnel\\IME\\open_api.json";
    DeleteFileW(config_.c_str());
  }
  void TearDown() override {
    if (HWND w = about_window()) DestroyWindow(w);
    pump_for(50);
  }
  std::wstring local_, config_;
};

TEST_F(AboutWindow, EveryPageAsTheUserSeesIt) {
  const std::pair<const char*, const wchar_t*> pages[] = {
      {"about", L"about_about.png"},   {"privacy", L"about_privacy.png"},
      {"terms", L"about_terms.png"},   {"feedback", L"about_feedback.png"},
  };
  for (const auto& [key, shot] : pages) {
    open_about_window(key);
    HWND hwnd = about_window();
    ASSERT_NE(hwnd, nullptr) << key;
    EXPECT_EQ(from_wide(title(hwnd)), about_title_for_key(key));
    EXPECT_EQ(outer_size(hwnd).cx, 560) << "a page change keeps the size";
    EXPECT_EQ(outer_size(hwnd).cy, 480);
    EXPECT_EQ(about_state()->get().port_edit, nullptr);
    shoot(hwnd, shot);
  }
  // Pixels of the feedback page: the button face below the body, title text above the separator.
  HWND hwnd = about_window();
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const RgbImage shot = grab_screen({origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
  EXPECT_EQ(at(shot, 25, client.bottom - 50), (Rgb{231, 236, 239}));  // button face
  EXPECT_EQ(at(shot, 300, 58), (Rgb{228, 233, 236}));                 // separator
  EXPECT_EQ(at(shot, 300, 64), (Rgb{247, 249, 250}));                 // background
}

TEST_F(AboutWindow, OpenApiPageWritesTheFileAndValidatesThePort) {
  open_about_window("openapi");
  HWND hwnd = about_window();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(outer_size(hwnd).cx, 640);
  EXPECT_EQ(outer_size(hwnd).cy, 580);
  const AboutState s = about_state()->get();
  ASSERT_NE(s.port_edit, nullptr);
  ASSERT_NE(s.enable_button, nullptr);
  EXPECT_EQ(title(s.port_edit), L"23331");
  shoot(hwnd, L"about_openapi.png");

  // 启用: the file says enabled.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kOpenApiEnableButton, BN_CLICKED), reinterpret_cast<LPARAM>(s.enable_button));
  EXPECT_EQ(read_file(config_), "{\n  \"enabled\": true,\n  \"port\": 23331,\n  \"bind\": \"127.0.0.1\"\n}");

  struct Case {
    const wchar_t* typed;
    const wchar_t* window_text;
    const char* file_port;
  };
  const Case cases[] = {
      {L" +80 ", L"开放 API — 端口已应用", "80"},
      {L"0", L"开放 API — 端口须为 1–65535", "80"},
      {L"70000", L"开放 API — 端口须为 1–65535 的数字", "80"},
      {L"", L"开放 API — 端口须为 1–65535 的数字", "80"},
      {L"00443", L"开放 API — 端口已应用", "443"},
      {L"12a", L"开放 API — 端口须为 1–65535 的数字", "443"},
  };
  for (const Case& c : cases) {
    SetWindowTextW(s.port_edit, c.typed);  // pasted text can hold what ES_NUMBER keeps out
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kOpenApiApplyButton, BN_CLICKED), reinterpret_cast<LPARAM>(s.apply_button));
    EXPECT_EQ(title(hwnd), c.window_text) << from_wide(c.typed);
    EXPECT_NE(read_file(config_).find(std::string("\"port\": ") + c.file_port + ","), std::string::npos)
        << from_wide(c.typed);
    if (std::wstring(c.typed) == L"0") shoot(hwnd, L"about_openapi_port_zero.png");
  }
  EXPECT_EQ(title(s.port_edit), L"12a") << "the field keeps what the user typed";

  // Another page removes the controls and keeps the larger size; back again recreates them.
  open_about_window("about");
  EXPECT_EQ(about_state()->get().port_edit, nullptr);
  EXPECT_EQ(outer_size(hwnd).cx, 640);
  open_about_window("openapi");
  ASSERT_NE(about_state()->get().port_edit, nullptr);
  EXPECT_EQ(title(about_state()->get().port_edit), L"443");
  // An alias shows the text without controls.
  open_about_window("api");
  EXPECT_EQ(about_state()->get().port_edit, nullptr);
}

TEST_F(AboutWindow, CopyButtonEscapeAndReopen) {
  open_about_window("dynamic");
  HWND hwnd = about_window();
  ASSERT_NE(hwnd, nullptr);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  click_client(hwnd, 19, rc.bottom - 40);  // beside the button: nothing
  EXPECT_EQ(title(hwnd), L"关于");
  click_client(hwnd, 20, rc.bottom - 54);
  EXPECT_EQ(title(hwnd), L"详情 — 已复制到剪贴板");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  const std::wstring copied(static_cast<const wchar_t*>(GlobalLock(data)));
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(from_wide(copied), std::string(about_page("about")->body));

  // The wheel never scrolls above the top.
  SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  EXPECT_EQ(about_state()->get().scroll, 0);

  SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(about_state()->get().window, nullptr);
  open_about_window("privacy");
  HWND again = about_window();
  ASSERT_NE(again, nullptr);
  RECT outer{};
  GetWindowRect(again, &outer);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 560) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 480) / 2);
}

// The wheel scrolls a page 30 px a notch and stops with its last line at the
// bottom of the view, never past it onto a blank page: the terms, which fit,
// do not move; a long page of details scrolls to its end.
TEST_F(AboutWindow, PagesScrollToTheirEndAndNoFurther) {
  open_about_window("terms");
  HWND hwnd = about_window();
  ASSERT_NE(hwnd, nullptr);
  auto wheel = [&](int notches) {
    for (int i = 0; i < std::abs(notches); ++i)
      SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(notches < 0 ? -120 : 120)), 0);
  };
  wheel(-5);
  EXPECT_EQ(about_state()->get().scroll, 0) << "the terms fit the window";
  shoot(hwnd, L"about_terms_after_wheel.png");

  open_about_window("dynamic");
  std::string details;
  for (int i = 1; i <= 60; ++i) details += "第 " + std::to_string(i) + " 行\n";
  about_state()->lock()->body = details + "最后一行";
  InvalidateRect(hwnd, nullptr, TRUE);
  wheel(-1);
  EXPECT_EQ(about_state()->get().scroll, 30);
  const int limit = about_state()->get().scroll_limit;
  ASSERT_GT(limit, 30) << "sixty lines are longer than the window";
  wheel(-200);
  EXPECT_EQ(about_state()->get().scroll, limit);
  shoot(hwnd, L"about_details_scrolled_to_end.png");

  // The last line sits just above the view's bottom edge (client height - 90 on this page).
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const RgbImage shot = grab_screen({origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
  auto ink = [](Rgb c) { return c.r < 160 && c.g < 160 && c.b < 160; };
  const int view_bottom = client.bottom - 90;
  EXPECT_GT(count(shot, RECT{20, view_bottom - 25, client.right - 20, view_bottom}, ink), 30) << "blank at the end";
  wheel(3);
  EXPECT_EQ(about_state()->get().scroll, limit - 90);
}

// The Open API page opened from another page keeps its 560 x 480 window,
// where the text does not fit above the status lines and the controls: a
// scroll bar beside the text shows there is more and brings the last
// paragraph into view. A page that fits has none.
TEST_F(AboutWindow, OpenApiPageInTheSmallWindowScrollsToItsLastParagraph) {
  open_about_window("terms");
  HWND hwnd = about_window();
  ASSERT_NE(hwnd, nullptr);
  pump_for(100);
  HWND bar = about_state()->get().scroll_bar;
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(IsWindowVisible(bar)) << "the terms fit the window";

  open_about_window("openapi");
  pump_for(100);
  ASSERT_EQ(outer_size(hwnd).cx, 560);
  ASSERT_TRUE(IsWindowVisible(bar)) << "the text runs past its view with no scroll bar";
  RECT client{}, r{};
  GetClientRect(hwnd, &client);
  GetWindowRect(bar, &r);
  MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.top, 70);
  EXPECT_LE(r.right, client.right);
  EXPECT_GE(r.left, client.right - 20) << "in the text's right margin";
  const AboutState s = about_state()->get();
  for (HWND control : {s.enable_button, s.port_edit}) {
    RECT c{};
    GetWindowRect(control, &c);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&c), 2);
    EXPECT_LE(r.bottom, c.top) << "the scroll bar runs into the controls";
  }
  shoot(hwnd, L"about_openapi_small_window.png");

  // The bar's arrow moves a line; its end shows the last paragraph.
  SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(about_state()->get().scroll, 30);
  SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), reinterpret_cast<LPARAM>(bar));
  const int limit = about_state()->get().scroll_limit;
  ASSERT_GT(limit, 0);
  EXPECT_EQ(about_state()->get().scroll, limit);
  pump_for(100);
  SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(bar, SB_CTL, &info);
  EXPECT_EQ(info.nPos, limit) << "the thumb follows the text";
  shoot(hwnd, L"about_openapi_small_window_scrolled.png");

  // The last paragraph is drawn just above the view's bottom, its end included.
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const RgbImage shot = grab_screen({origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
  auto ink = [](Rgb c) { return c.r < 160 && c.g < 160 && c.b < 160; };
  const int view_bottom = r.bottom;
  EXPECT_GT(count(shot, RECT{20, view_bottom - 22, 200, view_bottom}, ink), 30) << "the last line is blank";

  SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(about_state()->get().scroll, 0);
}

// Opening from another thread: the window's own thread changes the page.
TEST_F(AboutWindow, OpenFromAnotherThreadChangesThePageOnTheWindowsThread) {
  open_about_window("about");
  HWND hwnd = about_window();
  ASSERT_NE(hwnd, nullptr);
  std::thread other([] { open_about_window("terms"); });
  other.join();  // returns without waiting for the window
  pump_for(100);
  EXPECT_EQ(title(hwnd), L"使用条款");
}

// A listening socket on 127.0.0.1, standing in for the service program's daemon.
class Listener {
 public:
  explicit Listener(std::uint16_t port) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = bind(s_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(s_, 4) == 0;
  }
  ~Listener() { closesocket(s_); }
  bool listening() const { return listening_; }

 private:
  SOCKET s_ = INVALID_SOCKET;
  bool listening_ = false;
};

std::string config_text(std::uint16_t port) {
  return "{\n  \"enabled\": true,\n  \"port\": " + std::to_string(port) + ",\n  \"bind\": \"127.0.0.1\"\n}";
}

TEST_F(AboutWindow, OpenApiPageTellsWhetherTheServiceListensAndShowsWhatTheFileHolds) {
  const auto port = static_cast<std::uint16_t>(40000 + GetCurrentProcessId() % 20000);
  CreateDirectoryW((local_ + L"\\Tarnel").c_str(), nullptr);
  CreateDirectoryW((local_ + L"\\Tarnel\\IME").c_str(), nullptr);
  std::ofstream(config_.c_str(), std::ios::binary) << config_text(port);

  // Opened from another page: the window keeps 560 x 480 and the page is laid
  // out for it.
  open_about_window("about");
  open_about_window("openapi");
  HWND hwnd = about_window();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(outer_size(hwnd).cx, 560);
  AboutState s = about_state()->get();
  ASSERT_NE(s.port_edit, nullptr);
  EXPECT_FALSE(s.service_listening) << "nothing listens on " << port;
  EXPECT_EQ(title(s.port_edit), std::to_wstring(port));
  RECT client{};
  GetClientRect(hwnd, &client);
  for (HWND control : {s.port_edit, s.apply_button, s.enable_button, s.disable_button}) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_GE(r.top, client.bottom - 100);
    EXPECT_LE(r.right, client.right);
    EXPECT_LE(r.bottom, client.bottom);
  }
  shoot(hwnd, L"about_openapi_from_another_page.png");

  {
    // The daemon runs; the setting changed from the command line meanwhile.
    Listener daemon(port);
    ASSERT_TRUE(daemon.listening());
    open_about_window("openapi");
    EXPECT_TRUE(about_state()->get().service_listening);
    shoot(hwnd, L"about_openapi_listening.png");
  }
  std::ofstream(config_.c_str(), std::ios::binary | std::ios::trunc) << config_text(8080);
  open_about_window("openapi");
  s = about_state()->get();
  EXPECT_EQ(title(s.port_edit), L"8080") << "the page shows the file as it is now";
  EXPECT_FALSE(s.service_listening);

  // The window stays open while the console's --open-api-config port 5555
  // writes the file; coming back to the window shows the new port.
  std::ofstream(config_.c_str(), std::ios::binary | std::ios::trunc) << config_text(5555);
  SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(title(s.port_edit), L"5555");
  shoot(hwnd, L"about_openapi_port_changed_outside.png");
  // A port the user is typing is theirs: the file does not overwrite it.
  SetWindowTextW(s.port_edit, L"9000");
  std::ofstream(config_.c_str(), std::ios::binary | std::ios::trunc) << config_text(6000);
  SendMessageW(hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_EQ(title(s.port_edit), L"9000");
  std::ofstream(config_.c_str(), std::ios::binary | std::ios::trunc) << config_text(8080);

  // Typed letters stay in the field and the port is refused, in the page too.
  SetWindowTextW(s.port_edit, L"");
  for (wchar_t c : std::wstring(L"8o8o")) SendMessageW(s.port_edit, WM_CHAR, c, 0);
  EXPECT_EQ(title(s.port_edit), L"8o8o");
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kOpenApiApplyButton, BN_CLICKED), reinterpret_cast<LPARAM>(s.apply_button));
  EXPECT_NE(read_file(config_).find("\"port\": 8080,"), std::string::npos);
  EXPECT_EQ(about_state()->get().open_api_message, "端口须为 1–65535 的数字");
  EXPECT_TRUE(about_state()->get().open_api_failed);
  shoot(hwnd, L"about_openapi_refused_port.png");

  SetWindowTextW(s.port_edit, L"8081");
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kOpenApiApplyButton, BN_CLICKED), reinterpret_cast<LPARAM>(s.apply_button));
  EXPECT_EQ(about_state()->get().open_api_message, kOpenApiPortSaved);
  EXPECT_FALSE(about_state()->get().open_api_failed);
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(kOpenApiDisableButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(s.disable_button));
  EXPECT_EQ(about_state()->get().open_api_message, kOpenApiSettingSaved);
  EXPECT_NE(read_file(config_).find("\"enabled\": false"), std::string::npos);
}

}  // namespace
}  // namespace tsf_host
