// Activation, deactivation and focus of the real text service in the test host.
#include <thread>

#include "scenario_support.h"
#include "status_bar_mutex_probe.h"

namespace tsf_host {
namespace {

// Returns the bar only when a window of that class and title exists and is visible, so the tests
// can check both that the bar shows and that it hides again.
HWND visible_status_bar() {
  HWND bar = FindWindowW(L"TarnelStatusBar", L"TarnelBar");
  return bar && IsWindowVisible(bar) ? bar : nullptr;
}

// Reads the conversion compartment from the host's thread manager; the tests expect 9 after an
// activation with a focused document and -1 when the service has not written it.
int conversion(Driver& d) {
  return d.thread_mgr->compartment_value(tarnel::guids::COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION);
}

// Each test gets a fresh Driver; SetUpTestSuite points the host at this build's engine once,
// before any Driver loads the service.
class Activation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_build_engine(); }
  // A null tip means the text service did not load, so the test stops before anything uses it.
  void SetUp() override { ASSERT_TRUE(d.tip); }
  Driver d;
};

TEST_F(Activation, ActivateConnectsEverythingAndDeactivateUndoesIt) {
  ASSERT_EQ(d.activate(), S_OK);
  EXPECT_TRUE(d.thread_mgr->key_sink);
  EXPECT_EQ(d.thread_mgr->key_sink_client, d.client_id);
  EXPECT_EQ(d.thread_mgr->thread_sinks.size(), 1u);
  EXPECT_EQ(d.thread_mgr->langbar_items.size(), 1u);
  EXPECT_TRUE(d.thread_mgr->item_sink);
  EXPECT_EQ(conversion(d), 9);
  EXPECT_NE(visible_status_bar(), nullptr);
  EXPECT_FALSE(owner_mutex_free());

  // The candidate window needs the engine, so the test waits for it before typing.
  ASSERT_TRUE(d.wait_for_engine());
  d.type("ni");
  ASSERT_NE(visible_candidate_window(), nullptr);

  EXPECT_EQ(d.deactivate(), S_OK);
  // Messages queued by deactivation are pumped before the window checks.
  Driver::pump();
  EXPECT_FALSE(d.thread_mgr->key_sink);
  EXPECT_TRUE(d.thread_mgr->thread_sinks.empty());
  EXPECT_TRUE(d.thread_mgr->langbar_items.empty());
  EXPECT_FALSE(d.thread_mgr->item_sink);
  EXPECT_EQ(visible_status_bar(), nullptr);
  EXPECT_EQ(visible_candidate_window(), nullptr);
  EXPECT_TRUE(owner_mutex_free());
  // Deactivate leaves an open composition to the application.
  EXPECT_EQ(d.composition(), "ni");
}

TEST_F(Activation, WithoutDocumentFocusTheStatusBarWaitsForTheFirstFocus) {
  // Held so the same document can be focused again after the thread manager's focus is cleared.
  ComPtr<DocumentMgr> doc = d.document;
  d.thread_mgr->focus = nullptr;
  ASSERT_EQ(d.activate(), S_OK);
  EXPECT_TRUE(d.thread_mgr->key_sink);
  EXPECT_EQ(d.thread_mgr->thread_sinks.size(), 1u);
  EXPECT_EQ(d.thread_mgr->langbar_items.size(), 1u);
  EXPECT_EQ(conversion(d), -1);
  EXPECT_EQ(visible_status_bar(), nullptr);

  d.focus_document(doc.get());
  EXPECT_NE(visible_status_bar(), nullptr);
  EXPECT_EQ(conversion(d), -1);  // written at CapsLock or the next activation only
  d.focus_document(nullptr);
  EXPECT_EQ(visible_status_bar(), nullptr);
  EXPECT_EQ(d.deactivate(), S_OK);
}

TEST_F(Activation, EmptyContextStackLeavesTheThreadSinkUnadvised) {
  // With no top context there is nothing to advise the thread sink on, yet activation still
  // succeeds and sets the key sink.
  d.document->top = nullptr;
  ASSERT_EQ(d.activate(), S_OK);
  EXPECT_TRUE(d.thread_mgr->key_sink);
  EXPECT_TRUE(d.thread_mgr->thread_sinks.empty());
  EXPECT_EQ(d.deactivate(), S_OK);
}

TEST_F(Activation, RefusedSinksAreSkipped) {
  // Both refusals are tolerated: activation still returns S_OK and advises the thread sink.
  d.thread_mgr->refuse_key_sink = true;
  d.thread_mgr->refuse_item_sink = true;
  ASSERT_EQ(d.activate(), S_OK);
  EXPECT_FALSE(d.thread_mgr->key_sink);
  EXPECT_EQ(d.thread_mgr->langbar_items.size(), 1u);  // registered with cookie 0
  EXPECT_EQ(d.thread_mgr->thread_sinks.size(), 1u);
  EXPECT_EQ(d.deactivate(), S_OK);
  EXPECT_TRUE(d.thread_mgr->langbar_items.empty());
}

TEST_F(Activation, NoLanguageBarManager) {
  // Without a language bar manager, activation still succeeds and advises the key sink.
  d.thread_mgr->offer_langbar = false;
  ASSERT_EQ(d.activate(), S_OK);
  EXPECT_TRUE(d.thread_mgr->key_sink);
  EXPECT_EQ(d.deactivate(), S_OK);
}

TEST_F(Activation, RefusedSourceFailsActivateAndDeactivate) {
  d.thread_mgr->offer_source = false;
  EXPECT_EQ(d.activate(), E_NOINTERFACE);
  EXPECT_TRUE(d.thread_mgr->key_sink);  // what came before stays
  EXPECT_EQ(d.deactivate(), S_OK);      // no sink cookie: nothing to refuse

  d.thread_mgr->offer_source = true;
  ASSERT_EQ(d.activate(), S_OK);
  // Refusing the source during deactivation stops it early; the later deactivate with the source
  // offered again finishes the work.
  d.thread_mgr->offer_source = false;
  EXPECT_EQ(d.deactivate(), E_NOINTERFACE);
  EXPECT_EQ(d.thread_mgr->thread_sinks.size(), 1u);  // stopped before unadvising
  d.thread_mgr->offer_source = true;
  EXPECT_EQ(d.deactivate(), S_OK);
  EXPECT_TRUE(d.thread_mgr->thread_sinks.empty());
}

TEST_F(Activation, NullThreadManagerIsANoOp) {
  // Activate with a null thread manager returns S_OK without advising anything, and the following
  // deactivate still succeeds.
  EXPECT_EQ(d.tip->Activate(nullptr, 7), S_OK);
  EXPECT_FALSE(d.thread_mgr->key_sink);
  EXPECT_EQ(d.deactivate(), S_OK);
}

TEST_F(Activation, ActivatingAgainMovesTheKeySinkToTheNewClient) {
  ASSERT_EQ(d.activate(), S_OK);
  // A second Activate with client 77 moves the key sink to that client, and one deactivate removes
  // it.
  EXPECT_EQ(d.tip->Activate(d.thread_mgr.get(), 77), S_OK);
  EXPECT_EQ(d.thread_mgr->key_sink_client, 77u);
  EXPECT_EQ(d.deactivate(), S_OK);
  EXPECT_FALSE(d.thread_mgr->key_sink);
}

}  // namespace
}  // namespace tsf_host
