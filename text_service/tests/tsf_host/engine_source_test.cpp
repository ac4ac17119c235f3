// Where a host program's text service takes its engine from: the user's
// environment reaches elevated programs too, so an elevated host follows no
// TARNEL_IME_DLL (nor TARNEL_CIKU_DB) and types with the engine and the
// dictionary installed beside the library.
#include "status_bar_support.h"

namespace tsf_host {
namespace {

// The text service installed with its engine and dictionary in one folder.
std::wstring installed_library() {
  const std::wstring folder = exe_dir() + L"\\installed_copy_host";
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const wchar_t* name : {L"tarnel_ime_tsf.dll", L"tarnel_ime.dll"})
    CopyFileW((exe_dir() + L"\\" + name).c_str(), (folder + L"\\" + name).c_str(), FALSE);
  CopyFileW(ciku_path().c_str(), (folder + L"\\ciku.db").c_str(), FALSE);
  return folder + L"\\tarnel_ime_tsf.dll";
}

TEST(EngineSource, ElevatedHostLoadsNoEngineNamedByTheVariable) {
  use_build_engine();
  const std::wstring folder = exe_dir() + L"\\elevated_host_planted";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring planted = folder + L"\\tarnel_ime.dll";
  ASSERT_TRUE(CopyFileW((exe_dir() + L"\\planted_engine.dll").c_str(), planted.c_str(), FALSE));
  const std::wstring marker = planted + L".loaded";
  DeleteFileW(marker.c_str());
  set_env(L"TARNEL_IME_DLL", planted);
  reset_dll_log();

  Driver d(installed_library());
  ASSERT_TRUE(d.tip);
  fake_elevation(d, true);
  ASSERT_EQ(d.activate(), S_OK);
  ASSERT_TRUE(d.wait_for_engine());
  d.type("nihao");
  d.press(VK_SPACE);
  EXPECT_EQ(d.text(), "你好");
  EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "the planted library was loaded";
  EXPECT_TRUE(log_has("[tarnel_tsf] TARNEL_IME_DLL ignored: the process runs elevated"));
  EXPECT_EQ(d.deactivate(), S_OK);
}

}  // namespace
}  // namespace tsf_host
