// Switching Chinese/English outside a key press (the status bar's 中/英 and
// the language-bar button) while letters are composing, which text service
// the bar's buttons drive when TSF has made a new one or a second UI thread
// has its own, and what goes with a service when it is deactivated.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "status_bar_support.h"

namespace tsf_host {
namespace {

// A second UI thread of the host: runs the jobs handed to it and serves its
// own windows (and the asynchronous edit sessions of its documents) between them.
class UiThread {
 public:
  UiThread() : thread_([this] { loop(); }) {}
  ~UiThread() {
    run([this] { done_ = true; });
    thread_.join();
  }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `job` there and waits, serving this thread's windows meanwhile: the
  // job may send messages to them.
  void run(std::function<void()> job) {
    std::atomic<bool> finished{false};
    {
      std::lock_guard<std::mutex> g(mutex_);
      jobs_.push_back([&] {
        job();
        finished = true;
      });
    }
    while (!finished) settle(1);
  }

  DWORD id() const { return id_; }

 private:
  void loop() {
    id_ = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    while (!done_) {
      std::vector<std::function<void()>> jobs;
      {
        std::lock_guard<std::mutex> g(mutex_);
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) job();
      Driver::pump();
      Sleep(10);
    }
    CoUninitialize();
  }

  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
  std::atomic<bool> done_{false};
  std::atomic<DWORD> id_{0};
  std::thread thread_;
};

class ModeSwitch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_build_engine();
    clear_script_preference();
  }
  // Activates the driver's text service as an ordinary (not elevated) user,
  // and waits for the engine when `engine` is asked for.
  static void activate(Driver& d, bool engine = false) {
    ASSERT_TRUE(d.tip);
    fake_elevation(d, false);
    ASSERT_EQ(d.activate(), S_OK);
    if (engine) {
      ASSERT_TRUE(d.wait_for_engine());
    }
  }
  // Lets the bar's click and the edit sessions it asked for run.
  static void after_click() {
    Driver::pump();
    settle();
  }
  HostWindow host;
};

TEST_F(ModeSwitch, EndsTheCompositionAtOnceAndShowsOnTheBar) {
  Driver d;
  ASSERT_NO_FATAL_FAILURE(activate(d, true));
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);
  settle();
  ASSERT_TRUE(shows_chinese(bar));
  struct Case {
    const char* what;
    std::function<void()> click;
  } cases[] = {
      {"status bar", [&] { click_bar(bar, slot_centre(0)); }},
      {"language bar", [&] { d.langbar_button()->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr); }},
  };
  for (const Case& c : cases) {
    d.context->set_text(u"", 0);
    d.type("nihao");
    ASSERT_EQ(d.composition(), "nihao") << c.what;
    ASSERT_NE(visible_candidate_window(), nullptr) << c.what;
    c.click();
    after_click();
    EXPECT_EQ(d.composition(), "") << c.what << ": the composition ends with the click";
    EXPECT_EQ(d.text(), "nihao") << c.what << ": the letters stay as typed";
    EXPECT_EQ(visible_candidate_window(), nullptr) << c.what;
    EXPECT_FALSE(shows_chinese(bar)) << c.what << ": the bar shows 英";
    d.type("m");
    EXPECT_EQ(d.text(), "nihaom") << c.what;
    EXPECT_EQ(d.composition(), "") << c.what;
    c.click();  // back to Chinese
    after_click();
    EXPECT_TRUE(shows_chinese(bar)) << c.what;
  }
  d.deactivate();
  settle(2);
}

TEST_F(ModeSwitch, TheBarDrivesTheServiceActivatedLast) {
  {
    Driver first;
    ASSERT_NO_FATAL_FAILURE(activate(first, true));
    first.deactivate();
    settle(2);
  }
  // TSF makes a new instance when the user switches keyboards and back.
  Driver second;
  ASSERT_NO_FATAL_FAILURE(activate(second));
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);
  settle();

  click_bar(bar, slot_centre(0));  // 英
  after_click();
  EXPECT_FALSE(shows_chinese(bar));
  second.type("ab");
  EXPECT_EQ(second.composition(), "") << "typing follows the bar";
  EXPECT_EQ(second.text(), "ab");

  click_bar(bar, slot_centre(0));  // 中, with Chinese punctuation
  after_click();
  click_bar(bar, slot_centre(1));  // half-width punctuation
  after_click();
  EXPECT_TRUE(shows_chinese(bar));
  second.press(VK_OEM_PERIOD);
  EXPECT_EQ(second.text(), "ab.") << "the 标点 button switched this service's punctuation";
  click_bar(bar, slot_centre(1));
  after_click();
  second.deactivate();
  settle(2);
}

TEST_F(ModeSwitch, AClickOnTheBarsThreadEndsTheCompositionOnTheServicesThread) {
  Driver first;  // this thread's service shows the bar, so the bar's window lives here
  ASSERT_NO_FATAL_FAILURE(activate(first, true));
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr);

  UiThread other;
  std::unique_ptr<Driver> second;
  other.run([&] {
    second = std::make_unique<Driver>();
    ASSERT_NO_FATAL_FAILURE(activate(*second));
    second->type("nihao");
  });
  ASSERT_TRUE(second && second->tip) << "activated on the other thread";
  ASSERT_EQ(GetWindowThreadProcessId(bar, nullptr), GetCurrentThreadId());
  std::string composing;
  other.run([&] { composing = second->composition(); });
  ASSERT_EQ(composing, "nihao");

  click_bar(bar, slot_centre(0));  // runs on this thread, drives the service of the other
  after_click();
  std::string text;
  int foreign = -1;
  other.run([&] {
    Driver::pump();
    composing = second->composition();
    text = second->text();
    foreign = second->context->foreign_thread_requests;
  });
  EXPECT_EQ(foreign, 0) << "every edit session was requested on the thread that owns the document";
  EXPECT_EQ(composing, "") << "the composition ends on the service's thread";
  EXPECT_EQ(text, "nihao");
  EXPECT_FALSE(shows_chinese(bar));
  other.run([&] {
    second->type("m");
    text = second->text();
  });
  EXPECT_EQ(text, "nihaom") << "the other thread's service switched to English";
  first.type("ni");
  EXPECT_EQ(first.composition(), "ni") << "this thread's service kept its own mode";
  first.press(VK_ESCAPE);

  other.run([&] {
    second->deactivate();
    second.reset();
  });
  first.deactivate();
  settle(2);
}

TEST_F(ModeSwitch, WhenTheDrivenServiceGoesTheOneStillActiveKeepsTheBar) {
  Driver first;
  ASSERT_NO_FATAL_FAILURE(activate(first, true));
  {
    Driver second;
    ASSERT_NO_FATAL_FAILURE(activate(second));
    second.deactivate();
    settle(2);
  }
  HWND bar = status_bar_window();
  ASSERT_NE(bar, nullptr) << "the first service keeps its bar";
  settle();
  click_bar(bar, slot_centre(0));  // 英, for the first service
  after_click();
  EXPECT_FALSE(shows_chinese(bar));
  first.type("ab");
  EXPECT_EQ(first.text(), "ab") << "the bar drives the service still active";
  click_bar(bar, slot_centre(0));
  after_click();
  first.deactivate();
  settle(2);
  EXPECT_EQ(status_bar_window(), nullptr) << "the last service takes the bar with it";
}

TEST_F(ModeSwitch, TheHandwritingPanelGoesWithItsServiceAndOpensAtOnceForTheNext) {
  for (int activation = 0; activation < 2; ++activation) {
    Driver d;
    ASSERT_NO_FATAL_FAILURE(activate(d));
    HWND bar = status_bar_window();
    ASSERT_NE(bar, nullptr);
    settle();
    click_bar(bar, slot_centre(4));  // 写
    EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelHwPanel") != nullptr; }, 3000))
        << "activation " << activation << ": the first click opens the panel";
    d.deactivate();
    EXPECT_TRUE(wait_for([] { return visible_window_of_class(L"TarnelHwPanel") == nullptr; }, 3000))
        << "activation " << activation << ": the panel goes with the service";
    EXPECT_EQ(FindWindowW(L"TarnelHwPanel", L"TarnelHw"), nullptr) << "destroyed, not only hidden";
  }
}

}  // namespace
}  // namespace tsf_host
