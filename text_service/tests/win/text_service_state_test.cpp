// A fresh TextServiceState and the sharing of its cells.
#include <gtest/gtest.h>

#include "state/text_service_state_win.h"

namespace tarnel {
namespace {

// Checks the cells of a new state against their starting values: Chinese mode and Chinese
// punctuation on, counters and cookies zero, no thread manager, context or composition.
TEST(TextServiceState, FreshStateIsChineseWithEmptyInput) {
  TextServiceState s = new_text_service_state();
  EXPECT_TRUE(s.chinese_mode->get());
  EXPECT_TRUE(s.chinese_punct->get());
  EXPECT_FALSE(s.pending_mode_change->get());
  EXPECT_EQ(s.quotes->lock()->open_documents(), 0u);
  EXPECT_EQ(s.client_id->get(), 0u);
  EXPECT_EQ(s.key_sink_advised->get(), 0u);
  EXPECT_EQ(s.thread_mgr_sink_cookie->get(), 0u);
  EXPECT_EQ(s.langbar_sink_cookie->get(), 0u);
  EXPECT_FALSE(s.thread_mgr->get());
  EXPECT_FALSE(s.context->get());
  EXPECT_FALSE(s.composition->get());
  EXPECT_FALSE(s.composition_range->get());
  const InputState input = s.input->get();
  EXPECT_TRUE(input.buffer.empty());
  EXPECT_TRUE(input.candidates.empty());
  EXPECT_FALSE(input.raw_input);
}

TEST(TextServiceState, CellsOutliveTheStateThatMadeThem) {
  SharedCell<bool> mode;
  {
    TextServiceState s = new_text_service_state();
    // Assigning the cell copies the handle, so mode and s.chinese_mode reach the same value.
    mode = s.chinese_mode;
    *s.chinese_mode->lock() = false;
  }
  // The false written through the state is still readable here, after the state is gone.
  EXPECT_FALSE(mode->get());
  TextServiceState a = new_text_service_state();
  TextServiceState b = new_text_service_state();
  // Each call to new_text_service_state makes its own cells, so a letter pushed into a's input
  // leaves b's buffer empty.
  a.input->lock()->push_letter('n');
  EXPECT_TRUE(b.input->get().buffer.empty()) << "two services share nothing";
}

}  // namespace
}  // namespace tarnel
