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

// A dictionary that cannot be opened when the text service first asks (held
// by another program at that moment, or not there yet) is tried again a few
// seconds later, and typing converts from then on in the same process.
TEST(NoEngine, AFailedLoadIsTriedAgainLater) {
  use_build_engine();
  const std::wstring folder = exe_dir() + L"\\dictionary_later";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring later = folder + L"\\ciku.db";
  DeleteFileW(later.c_str());
  set_env(L"TARNEL_CIKU_DB", later);
  Driver d;
  ASSERT_TRUE(d.tip);
  ASSERT_EQ(d.activate(), S_OK);
  bool failed = false;
  for (int waited = 0; waited < 10000 && !failed; waited += 50) {
    failed = !d.press('N').claimed;
    Sleep(50);
  }
  ASSERT_TRUE(failed) << "the first load did not fail";
  ASSERT_TRUE(CopyFileW(ciku_path().c_str(), later.c_str(), FALSE));
  ASSERT_TRUE(d.wait_for_engine()) << "the load was not tried again";
  d.type("nihao");
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), "你好");
  EXPECT_EQ(d.deactivate(), S_OK);
  DeleteFileW(later.c_str());
}

}  // namespace
}  // namespace tsf_host
