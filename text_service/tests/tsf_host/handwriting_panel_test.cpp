// The handwriting panel under Wine: strokes sent as mouse messages, recognised
// by the real tarnel_hw child with the shipped model, the chosen character
// typed into an EDIT control; a screenshot with strokes and candidates is kept
// in <build>/artifacts. Also the capture rule and the ink path's failure.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/wide_win.h"
#include "handwriting_panel/handwriting_panel_win.h"
#include "handwriting_panel/recognition_client_win.h"
#include "scenario_support.h"
#include "status_bar_support.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

using tarnel::hw_panel::Stroke;

struct Written {
  std::string character;
  std::vector<Stroke> strokes;  // client coordinates of the panel
};

// A character of the held-out font fixture, scaled from its 160-pixel glyph box
// into the writing box.
Written fixture_character(const std::string& wanted) {
  const char* dir = std::getenv("TARNEL_HW_FIXTURES");
  std::ifstream in(std::filesystem::path(wine_path(dir ? dir : "") + L"\\heldout_20.txt"), std::ios::binary);
  std::string line;
  int read = 0;
  while (std::getline(in, line)) {
    ++read;
    const size_t tab = line.find('\t');
    if (line.substr(0, tab) != wanted) continue;
    Written w{wanted, {}};
    const nlohmann::json request = nlohmann::json::parse(line.substr(tab + 1));
    for (const auto& s : request["strokes"]) {
      Stroke stroke;
      for (const auto& p : s) stroke.push_back({10 + p[0].get<float>() * 1.4f, 10 + p[1].get<float>() * 1.4f});
      w.strokes.push_back(stroke);
    }
    return w;
  }
  ADD_FAILURE() << "fixture: opened " << in.is_open() << ", lines " << read;
  return {};
}

LPARAM at(float x, float y) { return MAKELPARAM(static_cast<int>(x), static_cast<int>(y)); }

void write_with_mouse(HWND panel, const std::vector<Stroke>& strokes) {
  for (const Stroke& s : strokes) {
    SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, at(s[0].x, s[0].y));
    for (size_t i = 1; i < s.size(); ++i) {
      // Intermediate positions as a real mouse reports them.
      for (int k = 1; k <= 4; ++k) {
        const float t = k / 4.0f;
        SendMessageW(panel, WM_MOUSEMOVE, MK_LBUTTON,
                     at(s[i - 1].x + (s[i].x - s[i - 1].x) * t, s[i - 1].y + (s[i].y - s[i - 1].y) * t));
      }
    }
    SendMessageW(panel, WM_LBUTTONUP, 0, at(s.back().x, s.back().y));
  }
}

// Pumps messages until `done` or the time is up.
template <class F>
bool pump_until(F done, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    Driver::pump();
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// A top-level window with an EDIT control holding the keyboard focus.
struct EditHost {
  HWND frame = nullptr;
  HWND edit = nullptr;
  EditHost() {
    frame = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 40, 300, 120, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 260, 30, frame, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(frame);
    SetActiveWindow(frame);
    SetFocus(edit);
    Driver::pump();
  }
  ~EditHost() { DestroyWindow(frame); }
  std::wstring text() const {
    wchar_t buf[64]{};
    GetWindowTextW(edit, buf, 64);
    return buf;
  }
};

TEST(HandwritingPanel, WrittenCharacterIsRecognisedAndTyped) {
  if (GetFileAttributesW((exe_dir() + L"\\models\\ochw.ort").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no model beside tarnel_hw.exe";
  set_env(L"TARNEL_HW_ENGINE", L"ochw");
  const Written w = fixture_character("\xE5\xA5\xBD");  // 好
  ASSERT_FALSE(w.strokes.empty());
  EditHost host;
  ASSERT_TRUE(host.edit);

  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  ASSERT_TRUE(IsWindowVisible(panel));
  RECT rect{};
  GetWindowRect(panel, &rect);
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.top, 200);
  EXPECT_EQ(rect.right - rect.left, 280);
  EXPECT_EQ(GetForegroundWindow(), host.frame);  // the panel never takes the activation

  write_with_mouse(panel, w.strokes);
  EXPECT_EQ(tarnel::hw_panel_state().lock()->strokes.size(), w.strokes.size());
  // 600 ms after the last pen-up the child recognises (the first request also
  // starts it and loads the model).
  ASSERT_TRUE(pump_until([] { return !tarnel::hw_panel_state().lock()->candidates.empty(); }, 30000));
  std::vector<std::string> candidates = tarnel::hw_panel_state().lock()->candidates;
  EXPECT_LE(candidates.size(), 8u);
  EXPECT_EQ(candidates[0], w.character);

  pump_until([] { return false; }, 300);  // let the X server draw
  RgbImage shot;
  EXPECT_TRUE(save_screenshot({rect.left - 10, rect.top - 10, rect.right + 10, rect.bottom + 10},
                              L"handwriting_panel.png", &shot));
  auto client = [&](int x, int y) { return at(shot, x + 10, y + 10); };
  int ink = 0, accent = 0;
  for (int y = 10; y < 240; ++y)
    for (int x = 10; x < 270; ++x) ink += client(x, y).r == 32 && client(x, y).g == 38;
  const int w0 = 260 / static_cast<int>(candidates.size());
  for (int y = 244; y < 290; ++y)
    for (int x = 10; x < 10 + w0; ++x) accent += client(x, y).r < 120 && client(x, y).b > 120;
  EXPECT_GT(ink, 1000);   // the strokes, 5 pixels wide
  EXPECT_GT(accent, 20);  // the first candidate in the accent blue
  EXPECT_EQ(client(3, 3).r, 247);  // the panel's background

  // A click on the first cell types it into the focused EDIT control.
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10 + w0 / 2, 267));
  SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(10 + w0 / 2, 267));
  pump_until([&] { return !host.text().empty(); }, 3000);
  EXPECT_EQ(tarnel::from_wide(host.text()), w.character);
  {
    auto s = tarnel::hw_panel_state().lock();
    EXPECT_TRUE(s->strokes.empty());
    EXPECT_TRUE(s->candidates.empty());
    EXPECT_TRUE(s->visible);
  }

  // "关闭" closes and destroys the panel.
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(230, 310));
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_FALSE(tarnel::hw_panel_state().lock()->visible);
}

TEST(HandwritingPanel, LostCaptureEndsTheStroke) {
  EditHost host;
  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
  SendMessageW(panel, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(80, 50));
  EXPECT_EQ(GetCapture(), panel);
  SetCapture(host.frame);  // another window takes the mouse
  {
    auto s = tarnel::hw_panel_state().lock();
    EXPECT_FALSE(s->drawing);
    ASSERT_EQ(s->strokes.size(), 1u);
    EXPECT_TRUE(s->current_stroke.empty());
  }
  // No ink without the button: moves add nothing, a stray button-up does nothing.
  SendMessageW(panel, WM_MOUSEMOVE, 0, MAKELPARAM(120, 120));
  SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(120, 120));
  EXPECT_EQ(tarnel::hw_panel_state().lock()->strokes[0].size(), 2u);
  ReleaseCapture();
  // Opening again closes it and forgets the strokes.
  tarnel::open_handwriting_panel(false, nullptr);
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_TRUE(tarnel::hw_panel_state().lock()->strokes.empty());
}

HWND WINAPI refusing_set_capture(HWND) { throw std::runtime_error("capture refused"); }

// An exception inside the panel's procedure stops there: the message gets its
// default answer and the panel goes on working.
TEST(HandwritingPanel, AnExceptionStopsAtTheWindowProcedure) {
  EditHost host;
  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  HMODULE program = GetModuleHandleW(nullptr);
  void* real = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetCapture"));
  patch_import(program, "user32.dll", "SetCapture", reinterpret_cast<void*>(&refusing_set_capture));
  LRESULT answer = -1;
  bool escaped = false;
  try {
    answer = SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));  // in the writing box
  } catch (...) {
    escaped = true;
  }
  patch_import(program, "user32.dll", "SetCapture", real);
  EXPECT_FALSE(escaped);
  EXPECT_EQ(answer, 0);
  ASSERT_TRUE(IsWindow(panel));
  tarnel::open_handwriting_panel(false, nullptr);  // shown: closes it
  EXPECT_FALSE(IsWindow(panel));
}

TEST(HandwritingPanel, InkRecognitionIsAbsentUnderWine) {
  EXPECT_FALSE(tarnel::recognize_with_ink({{{1, 1}}, {{10, 10}, {20, 20}}}).has_value());
}

// Ends the running recogniser child, so the next recognition starts one.
void end_any_child() {
  tarnel::end_recogniser_child();
  EXPECT_EQ(tarnel::recogniser_child_id(), 0u);
}

// Pumps the host's messages until `done`, and reports the longest time one
// pump took: how long the host's thread was kept from its own messages.
template <class F>
DWORD longest_pump_until(F done, int ms) {
  DWORD longest = 0;
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done() && GetTickCount64() < end) {
    const ULONGLONG t0 = GetTickCount64();
    Driver::pump();
    longest = std::max<DWORD>(longest, static_cast<DWORD>(GetTickCount64() - t0));
    Sleep(5);
  }
  return longest;
}

bool has_candidates() { return !tarnel::hw_panel_state().lock()->candidates.empty(); }
bool says_no_recogniser() { return tarnel::hw_panel_state().lock()->no_recogniser; }

void write_a_dot(HWND panel) {
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 120));
  SendMessageW(panel, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(220, 120));
  SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(220, 120));
  SendMessageW(panel, WM_TIMER, 1, 0);
}

// Without the engine variable and with no system recognition (Wine has none),
// the shipped recogniser answers; the host's thread goes on serving its
// messages while the child starts, loads the model and recognises.
TEST(HandwritingPanel, WithoutSystemRecognitionTheShippedOneAnswersOffTheHostsThread) {
  if (GetFileAttributesW((exe_dir() + L"\\models\\ochw.ort").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no model beside tarnel_hw.exe";
  set_env(L"TARNEL_HW_ENGINE", L"");
  end_any_child();  // the first request pays for starting the child and loading the model
  const Written w = fixture_character("\xE5\xA5\xBD");  // 好
  ASSERT_FALSE(w.strokes.empty());
  EditHost host;
  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  write_with_mouse(panel, w.strokes);
  const DWORD longest = longest_pump_until(has_candidates, 30000);
  ASSERT_TRUE(has_candidates());
  EXPECT_EQ(tarnel::hw_panel_state().lock()->candidates[0], w.character);
  EXPECT_FALSE(says_no_recogniser());
  EXPECT_LT(longest, 100u) << "the host's thread waited for the recogniser";

  // A stroke written while a recognition runs is recognised after it.
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 30));
  SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
  SendMessageW(panel, WM_TIMER, 1, 0);
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(250, 30));
  SendMessageW(panel, WM_LBUTTONUP, 0, MAKELPARAM(250, 30));
  SendMessageW(panel, WM_TIMER, 1, 0);
  longest_pump_until([] { return !tarnel::hw_panel_state().lock()->recognizing; }, 10000);
  pump_until([] { return false; }, 200);
  {
    auto s = tarnel::hw_panel_state().lock();
    EXPECT_FALSE(s->recognizing);
    EXPECT_FALSE(s->recognize_again);
    EXPECT_EQ(s->strokes.size(), w.strokes.size() + 2);
  }
  tarnel::close_handwriting_panel();
}

// The process's CreateProcessW when no recogniser can be started.
BOOL WINAPI failing_create_process(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                   LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

// When no recogniser can be started the panel says that nothing can
// recognise handwriting, and lists no candidate.
TEST(HandwritingPanel, WithoutARecogniserThePanelSaysSo) {
  set_env(L"TARNEL_HW_ENGINE", L"");
  HMODULE program = GetModuleHandleW(nullptr);
  patch_import(program, "kernel32.dll", "CreateProcessW", reinterpret_cast<void*>(&failing_create_process));
  EditHost host;
  end_any_child();
  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  write_a_dot(panel);
  EXPECT_TRUE(pump_until(says_no_recogniser, 20000));
  EXPECT_FALSE(has_candidates());
  pump_until([] { return false; }, 300);  // let the X server draw
  RECT rect{};
  GetWindowRect(panel, &rect);
  RgbImage shot;
  EXPECT_TRUE(save_screenshot({rect.left - 10, rect.top - 10, rect.right + 10, rect.bottom + 10},
                              L"handwriting_panel_no_recogniser.png", &shot));
  int message = 0;
  for (int y = 244; y < 290; ++y)
    for (int x = 10; x < 270; ++x) {
      const Rgb c = at(shot, x + 10, y + 10);
      message += c.r > 150 && c.g < 110 && c.b < 110;  // the message's red
    }
  EXPECT_GT(message, 30);
  tarnel::close_handwriting_panel();
  patch_import(program, "kernel32.dll", "CreateProcessW",
               reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateProcessW")));
}

// An elevated host starts the child without the variables that choose its
// files (TARNEL_HW_DIR, TARNEL_HW_DUMP): the model comes from beside the
// recogniser and no picture is written.
TEST(HandwritingPanel, ElevatedHostsStartTheRecogniserWithoutFileVariables) {
  if (GetFileAttributesW((exe_dir() + L"\\models\\ochw.ort").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no model beside tarnel_hw.exe";
  set_env(L"TARNEL_HW_ENGINE", L"");
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring empty = std::wstring(temp) + L"tarnel_hw_empty_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(empty.c_str(), nullptr);
  const std::wstring picture = empty + L"\\picture.pgm";
  set_env(L"TARNEL_HW_DIR", empty);
  set_env(L"TARNEL_HW_DUMP", picture);
  HMODULE program = GetModuleHandleW(nullptr);
  patch_import(program, "advapi32.dll", "GetTokenInformation", reinterpret_cast<void*>(&fake_get_token_information));
  EditHost host;

  g_fake_elevated = true;
  end_any_child();
  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  write_a_dot(panel);
  EXPECT_TRUE(pump_until(has_candidates, 30000)) << "the model folder variable was followed";
  EXPECT_FALSE(says_no_recogniser());
  EXPECT_EQ(GetFileAttributesW(picture.c_str()), INVALID_FILE_ATTRIBUTES) << "the picture variable was followed";
  tarnel::close_handwriting_panel();

  end_any_child();
  patch_import(program, "advapi32.dll", "GetTokenInformation",
               reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "GetTokenInformation")));
  SetEnvironmentVariableW(L"TARNEL_HW_DIR", nullptr);
  _wputenv_s(L"TARNEL_HW_DIR", L"");
  SetEnvironmentVariableW(L"TARNEL_HW_DUMP", nullptr);
  _wputenv_s(L"TARNEL_HW_DUMP", L"");
  RemoveDirectoryW(empty.c_str());
}

// The child goes with the panel: once the panel is closed none runs.
TEST(HandwritingPanel, ClosingThePanelEndsTheRecogniserChild) {
  if (GetFileAttributesW((exe_dir() + L"\\models\\ochw.ort").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no model beside tarnel_hw.exe";
  set_env(L"TARNEL_HW_ENGINE", L"ochw");
  EditHost host;
  tarnel::open_handwriting_panel(false, nullptr);
  HWND panel = tarnel::hw_panel_state().lock()->window;
  ASSERT_TRUE(panel);
  write_a_dot(panel);
  ASSERT_TRUE(pump_until(has_candidates, 30000));
  const DWORD child = tarnel::recogniser_child_id();
  ASSERT_NE(child, 0u);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, child);
  ASSERT_TRUE(process);
  SendMessageW(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(230, 310));  // "关闭"
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(tarnel::recogniser_child_id(), 0u);
  EXPECT_EQ(WaitForSingleObject(process, 2000), WAIT_OBJECT_0);
  CloseHandle(process);
}

}  // namespace
}  // namespace tsf_host

namespace tsf_host {
namespace {

// The client against a stand-in child that hangs, garbles, exits or fails.
class ChildRules : public ::testing::Test {
 protected:
  const std::wstring fake = exe_dir() + L"\\hw_fake_recogniser.exe";
  const tarnel::ChildTimeouts quick{1500, 1500};
  std::vector<std::string> ask(const wchar_t* mode) {
    set_env(L"HW_FAKE_MODE", mode);  // read by a child when it starts
    return tarnel::exchange_with_child(fake, R"({"strokes":[[[5,7]]],"limit":8})", quick).candidates;
  }
  // Ends whatever child runs (the real one of another test, or a fake), so
  // each case starts without one.
  static void end_child() {
    if (DWORD id = tarnel::recogniser_child_id()) {
      if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(p, 1);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
      }
    }
  }
  void SetUp() override { end_child(); }
  void TearDown() override { end_child(); }
};

using V = std::vector<std::string>;

TEST_F(ChildRules, HungChildIsEndedAndTheNextRequestStartsAFreshOne) {
  const ULONGLONG t0 = GetTickCount64();
  EXPECT_EQ(ask(L"hang"), V{});
  EXPECT_LT(GetTickCount64() - t0, 10000u);  // bounded, not forever
  EXPECT_EQ(tarnel::recogniser_child_id(), 0u);
  // A kept child would answer this request with the previous one's result.
  EXPECT_EQ(ask(L"answer"), V{"1"});
  const DWORD first = tarnel::recogniser_child_id();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ask(L"answer"), V{"2"});  // the same child, kept
  EXPECT_EQ(tarnel::recogniser_child_id(), first);
}

TEST_F(ChildRules, BadLineEndsTheChildAnErrorReplyKeepsIt) {
  EXPECT_EQ(ask(L"garbage"), V{});
  EXPECT_EQ(tarnel::recogniser_child_id(), 0u);
  EXPECT_EQ(ask(L"error"), V{});
  const DWORD kept = tarnel::recogniser_child_id();
  EXPECT_NE(kept, 0u);
  EXPECT_EQ(ask(L"error"), V{});
  EXPECT_EQ(tarnel::recogniser_child_id(), kept);
}

TEST_F(ChildRules, ChildThatExitedIsReplacedBeforeTheNextRequest) {
  EXPECT_EQ(ask(L"once"), V{"1"});
  Sleep(300);  // it exits after answering
  EXPECT_EQ(ask(L"answer"), V{"1"});  // a new child counts from 1
}

// The child holds its own pipe ends only: a pipe the host made inheritable
// for something else ends when the host closes its write end, although the
// child still runs.
TEST_F(ChildRules, ChildInheritsNoOtherHandleOfTheHost) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  EXPECT_EQ(ask(L"answer"), V{"1"});
  const DWORD child = tarnel::recogniser_child_id();
  ASSERT_NE(child, 0u);
  CloseHandle(write);
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(tarnel::recogniser_child_id(), child);
  CloseHandle(read);
}

// A host running as the user passes the variables that choose the child's
// files on; an elevated one leaves them out, since any user can set them for
// every program. (Under Wine every child runs elevated and ignores them
// itself: the stand-in shows what it was given.)
TEST_F(ChildRules, OnlyAHostRunningAsTheUserPassesTheFileVariables) {
  HMODULE program = GetModuleHandleW(nullptr);
  patch_import(program, "advapi32.dll", "GetTokenInformation", reinterpret_cast<void*>(&fake_get_token_information));
  set_env(L"TARNEL_HW_DIR", L"C:\\planted");
  g_fake_elevated = false;
  EXPECT_EQ(ask(L"env"), V{"C:\\planted"});
  end_child();
  g_fake_elevated = true;
  EXPECT_EQ(ask(L"env"), V{"-"});
  patch_import(program, "advapi32.dll", "GetTokenInformation",
               reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "GetTokenInformation")));
  SetEnvironmentVariableW(L"TARNEL_HW_DIR", nullptr);
  _wputenv_s(L"TARNEL_HW_DIR", L"");
}

// Strokes queued before the panel closed (which ends the child) reach no
// recogniser: no child is started again for a panel that has gone.
TEST_F(ChildRules, RequestQueuedBeforeThePanelClosedStartsNoChild) {
  const std::string request = R"({"strokes":[[[5,7]]],"limit":8})";
  set_env(L"HW_FAKE_MODE", L"answer");
  EXPECT_EQ(ask(L"answer"), V{"1"});
  const std::uint64_t queued = tarnel::recogniser_session();
  tarnel::end_recogniser_child();
  EXPECT_EQ(tarnel::exchange_with_child(fake, request, quick, queued).candidates, V{});
  EXPECT_EQ(tarnel::recogniser_child_id(), 0u);
  EXPECT_EQ(tarnel::exchange_with_child(fake, request, quick, tarnel::recogniser_session()).candidates, V{"1"});
}

TEST_F(ChildRules, MissingProgramGivesNothingAndStartsNothing) {
  const tarnel::ChildReply reply = tarnel::exchange_with_child(exe_dir() + L"\\no_such_recogniser.exe", "{}", quick);
  EXPECT_EQ(reply.candidates, V{});
  EXPECT_TRUE(reply.unavailable);
  EXPECT_EQ(tarnel::recogniser_child_id(), 0u);
}

}  // namespace
}  // namespace tsf_host
