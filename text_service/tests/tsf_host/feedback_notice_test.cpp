// The notice that tells the user where the feedback package was written, as
// the user sees it.
#include <gtest/gtest.h>

#include <thread>

#include "common/wide_win.h"
#include "feedback/feedback_win.h"
#include "screen_capture.h"

namespace tsf_host {
namespace {

TEST(FeedbackNotice, NamesTheArchiveWhereItWasWritten) {
  const std::string archive = R"(C:\users\li\Desktop\TarnelIME-feedback-20261213-071500.zip)";
  std::thread notice([&] { tarnel::show_package_location(archive); });
  HWND box = nullptr;
  for (int waited = 0; !box && waited < 5000; waited += 50) {
    Sleep(50);
    box = FindWindowW(L"#32770", tarnel::kFeedbackNoticeTitle);
  }
  ASSERT_NE(box, nullptr);
  pump_for(300);
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 1024);
  EXPECT_NE(tarnel::from_wide(text).find(archive), std::string::npos) << tarnel::from_wide(text);
  RECT rc{};
  GetWindowRect(box, &rc);
  EXPECT_TRUE(save_screenshot({rc.left - 10, rc.top - 10, rc.right + 10, rc.bottom + 10}, L"feedback_notice.png"));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  notice.join();
}

}  // namespace
}  // namespace tsf_host
