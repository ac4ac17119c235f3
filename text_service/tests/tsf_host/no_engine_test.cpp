// The keystroke road while no typing engine is available: letters in Chinese
// mode are eaten and dropped, everything else works.
#include "scenario_support.h"

namespace tsf_host {
namespace {

TEST(NoEngine, LettersAreSwallowedOtherKeysWork) {
  set_env(L"TARNEL_IME_DLL", L"Z:\\nonexistent\\tarnel_ime.dll");
  set_env(L"LOCALAPPDATA", L"Z:\\nonexistent");
  Driver d;
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  Sleep(300);  // the loader gives up at once; either way nothing may compose
  for (WORD key : {'N', 'I', 'H', 'A', 'O'}) {
    const KeyResult r = d.press(key);
    EXPECT_TRUE(r.claimed);
    EXPECT_TRUE(r.eaten);
  }
  EXPECT_EQ(d.text(), "");
  EXPECT_EQ(d.context->active_composition(), nullptr);
  EXPECT_FALSE(d.press(VK_SPACE).claimed);
  EXPECT_TRUE(d.press('1').eaten);
  EXPECT_TRUE(d.press(VK_OEM_COMMA).eaten);
  EXPECT_TRUE(d.press('A', kShift).eaten);
  EXPECT_EQ(d.text(), "1，A");
  EXPECT_EQ(d.deactivate(), S_OK);
}

}  // namespace
}  // namespace tsf_host
