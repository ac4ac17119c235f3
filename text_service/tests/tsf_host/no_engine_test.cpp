// The keystroke road when the typing engine cannot be loaded: letters in
// Chinese mode go on to the application unconverted, everything else works.
#include "scenario_support.h"

namespace tsf_host {
namespace {

TEST(NoEngine, LettersGoOnToTheApplicationOtherKeysWork) {
  // The text service alone in a folder: the engine is looked for beside it only.
  set_env(L"TARNEL_IME_DLL", L"Z:\\nonexistent\\tarnel_ime.dll");
  set_env(L"LOCALAPPDATA", L"Z:\\nonexistent");
  const std::wstring alone = exe_dir() + L"\\text_service_alone";
  CreateDirectoryW(alone.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW((exe_dir() + L"\\tarnel_ime_tsf.dll").c_str(), (alone + L"\\tarnel_ime_tsf.dll").c_str(), FALSE));
  Driver d(alone + L"\\tarnel_ime_tsf.dll");
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  // The loader gives up at once; until it has, letters are swallowed.
  for (int waited = 0; waited < 5000 && d.press('N').claimed; waited += 50) Sleep(50);
  for (WORD key : {'N', 'I', 'H', 'A', 'O'}) {
    const KeyResult r = d.press(key);
    EXPECT_FALSE(r.claimed);
    EXPECT_FALSE(r.eaten);
  }
  EXPECT_EQ(d.text(), "");
  EXPECT_EQ(d.context->active_composition(), nullptr);
  EXPECT_FALSE(d.press(VK_SPACE).claimed);
  EXPECT_TRUE(d.press(VK_OEM_COMMA).eaten);
  EXPECT_TRUE(d.press('1').eaten);
  EXPECT_TRUE(d.press('A', kShift).eaten);
  EXPECT_EQ(d.text(), "，1A");
  EXPECT_EQ(d.deactivate(), S_OK);
}

}  // namespace
}  // namespace tsf_host
