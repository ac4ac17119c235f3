// open_api.json on a real file system: where it goes, its exact bytes, and a
// reader that never meets a half-written file while other threads or programs save.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/wide_win.h"
#include "open_api/open_api_file_win.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

// LOCALAPPDATA pointed at a fresh folder for one test, restored afterwards.
class LocalAppData : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = testing::env_value(L"LOCALAPPDATA");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    base_ = std::wstring(temp) + L"tarnel_open_api_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            to_wide(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Wine reuses process ids from run to run: drop what an earlier run left.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(base_), ignored);
    CreateDirectoryW(base_.c_str(), nullptr);
    SetEnvironmentVariableW(L"LOCALAPPDATA", base_.c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", saved_.empty() ? nullptr : saved_.c_str()); }
  std::string file_bytes() {
    HANDLE f = CreateFileW(to_wide(open_api_config_path()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    const std::string data = testing::drain(f);
    CloseHandle(f);
    return data;
  }

  std::wstring saved_, base_;
};

TEST_F(LocalAppData, SaveCreatesFoldersAndWritesTheExactDocument) {
  EXPECT_EQ(open_api_config_path(), from_wide(base_) + "\\Tarnel\\IME\\open_api.json");
  EXPECT_EQ(load_open_api_config(), OpenApiConfig{}) << "no file: the defaults";
  ASSERT_TRUE(save_open_api_config(OpenApiConfig{true, 0, "0.0.0.0"}).ok());
  EXPECT_EQ(file_bytes(), "{\n  \"enabled\": true,\n  \"port\": 23331,\n  \"bind\": \"127.0.0.1\"\n}");
  ASSERT_TRUE(save_open_api_config(OpenApiConfig{false, 8080, "localhost"}).ok());
  EXPECT_EQ(load_open_api_config(), (OpenApiConfig{false, 8080, "localhost"}));
  // Nothing but the file is left in the folder (the temporary was moved over it).
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((base_ + L"\\Tarnel\\IME\\*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int files = 0;
  do files += !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  while (FindNextFileW(h, &fd));
  FindClose(h);
  EXPECT_EQ(files, 1);
}

TEST_F(LocalAppData, AFileInPlaceOfTheFolderIsReportedAsMkdirFailure) {
  HANDLE f = CreateFileW((base_ + L"\\Tarnel").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
  const Status s = save_open_api_config(OpenApiConfig{});
  EXPECT_EQ(s.error().rfind("mkdir " + from_wide(base_) + "\\Tarnel\\IME: ", 0), 0u) << s.error();
}

TEST_F(LocalAppData, ReaderNeverSeesAPartialFileWhileAnotherThreadSaves) {
  ASSERT_TRUE(save_open_api_config(OpenApiConfig{true, 1000, "127.0.0.1"}).ok());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint16_t i = 0; i < 300; ++i) save_open_api_config(OpenApiConfig{true, std::uint16_t(1000 + i % 7)});
    done = true;
  });
  int reads = 0, lost = 0;
  while (!done) {
    ++reads;
    lost += !load_open_api_config().enabled;
  }
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(lost, 0) << "a read fell back to the defaults";
}

constexpr int kChildSaves = 500;

// Run only as a child of the test below: saves in a loop and exits with the
// number of failed saves.
TEST(OpenApiWriterChild, DISABLED_SavesInALoop) {
  int failed = 0;
  for (int i = 0; i < kChildSaves; ++i) {
    const Status s = save_open_api_config(OpenApiConfig{true, std::uint16_t(2000 + i % 9)});
    if (!s.ok() && failed++ == 0) std::fprintf(stderr, "save %d failed: %s\n", i, s.error().c_str());
  }
  std::fflush(stderr);
  ExitProcess(static_cast<UINT>(failed));
}

// A child test program running the writer loop above, in this test's folder.
HANDLE start_writer() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = testing::quoted(self) +
                     L" --gtest_filter=OpenApiWriterChild.DISABLED_SavesInALoop --gtest_also_run_disabled_tests";
  // The child writes its first failure to this test's standard error.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// The Open API page of a text-service host and the service program may save at
// the same moment: neither save fails, and a reader never sees the defaults.
TEST_F(LocalAppData, TwoWritingProgramsAndAReaderNeverFail) {
  ASSERT_TRUE(save_open_api_config(OpenApiConfig{true, 2000, "127.0.0.1"}).ok());
  HANDLE writers[2] = {start_writer(), start_writer()};
  ASSERT_TRUE(writers[0] && writers[1]);
  int reads = 0, lost = 0;
  while (WaitForMultipleObjects(2, writers, TRUE, 0) == WAIT_TIMEOUT) {
    ++reads;
    lost += !load_open_api_config().enabled;
  }
  DWORD failed[2] = {};
  for (int i = 0; i < 2; ++i) {
    GetExitCodeProcess(writers[i], &failed[i]);
    CloseHandle(writers[i]);
  }
  std::printf("failed saves of two writers x %d: %lu + %lu; reads %d, defaults read %d\n", kChildSaves, failed[0],
              failed[1], reads, lost);
  EXPECT_EQ(failed[0] + failed[1], 0u) << "saves failed";
  EXPECT_GT(reads, 0);
  EXPECT_EQ(lost, 0) << "a read fell back to the defaults";
  EXPECT_TRUE(load_open_api_config().enabled);
}

TEST_F(LocalAppData, EmptyLocalAppDataUsesTheKnownPerUserFolder) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
  const std::string path = open_api_config_path();
  EXPECT_NE(path.find(":\\"), std::string::npos) << path << " must be absolute";
  EXPECT_EQ(path.find("Temp"), std::string::npos) << path;
  EXPECT_NE(path.find("\\Tarnel\\IME\\open_api.json"), std::string::npos) << path;
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_EQ(open_api_config_path(), path) << "unset is the same as empty";
}

}  // namespace
}  // namespace tarnel
