// The feedback package under Wine: the archive on the desktop with its
// entries, the log's tail, distinct archives for packages of the same second,
// and a secure desktop that opens nothing. The archives are left in
// <build>/artifacts/feedback/Desktop for the readers' check that follows.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "common/file_io_win.h"
#include "common/ensure_folder_win.h"
#include "user_folders/user_folders.h"
#include "debug_log/debug_log.h"
#include "feedback/feedback_win.h"
#include "state/secure_mode.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

std::wstring artifacts_profile() {
  std::string dir = std::string("Z:") + (std::getenv("TARNEL_TEST_DATA") ? std::getenv("TARNEL_TEST_DATA") : "");
  for (char& c : dir)
    if (c == '/') c = '\\';
  return to_wide(dir) + L"\\artifacts\\feedback";
}

void empty_folder(const std::wstring& dir) {
  WIN32_FIND_DATAW d{};
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &d);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((dir + L"\\" + d.cFileName).c_str());
  } while (FindNextFileW(find, &d));
  FindClose(find);
}

std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

// Names and data of the archive's entries, walked through the local records.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& zip) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && u32(zip, at) == 0x04034B50) {
    const std::size_t size = u32(zip, at + 18);
    const std::size_t name_len = static_cast<std::uint8_t>(zip[at + 26]) | static_cast<std::uint8_t>(zip[at + 27]) << 8;
    out.emplace_back(zip.substr(at + 30, name_len), zip.substr(at + 30 + name_len, size));
    at += 30 + name_len + size;
  }
  return out;
}

class FeedbackPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = artifacts_profile();
    CreateDirectoryW((profile_.substr(0, profile_.rfind(L'\\'))).c_str(), nullptr);
    CreateDirectoryW(profile_.c_str(), nullptr);
    desktop_ = profile_ + L"\\Desktop";
    CreateDirectoryW(desktop_.c_str(), nullptr);
    SetEnvironmentVariableW(L"USERPROFILE", profile_.c_str());
    SetEnvironmentVariableW(L"COMPUTERNAME", L"TARNEL-HOST-4711");
    log_ = *dll_log_path();
    ensure_folder(log_.substr(0, log_.rfind('\\')));
  }
  std::wstring profile_, desktop_;
  std::string log_;
};

TEST_F(FeedbackPackage, ArchiveOnTheDesktopWithTheLogTail) {
  empty_folder(desktop_);
  // A log over 512 KiB: the package keeps its last 524288 bytes only.
  {
    std::ofstream log(log_, std::ios::binary | std::ios::trunc);
    log << std::string(600000, 'a') << "TAIL-MARK";
  }
  EXPECT_EQ(from_wide(desktop_), desktop_dir());
  const auto path = build_feedback_zip();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->rfind(from_wide(desktop_) + "\\TarnelIME-feedback-", 0), 0u) << *path;
  const auto zip = read_whole_file(*path);
  ASSERT_TRUE(zip);
  const auto entries = entries_of(*zip);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].first, "description.txt");
  EXPECT_EQ(entries[1].first, "system_info.txt");
  EXPECT_EQ(entries[2].first, "repo_meta.json");
  EXPECT_EQ(entries[3].first, "settings.json");
  EXPECT_EQ(entries[4].first, "logs/tarnel_dll_log.txt");
  EXPECT_EQ(entries[4].second.size(), 524288u);
  EXPECT_TRUE(entries[4].second.starts_with("aaaa"));
  const std::string info = entries[1].second;
  EXPECT_EQ(info.rfind("app: TarnelIME (tarnelagent_ime) v0.7.0\ntimestamp: ", 0), 0u) << info;
  EXPECT_NE(info.find("\nos: Windows (windows)\narch: x86_64\ncpu_count: "), std::string::npos) << info;
  for (const auto& [name, data] : entries) EXPECT_EQ(data.find("TARNEL-HOST-4711"), std::string::npos) << name;

  // settings.json and repo_meta.json name the log the package read, and the log
  // the archive it wrote, relative to the user's folders: no account name.
  EXPECT_NE(entries[3].second.find(R"(,"log_path":"%LOCALAPPDATA%\\Tarnel\\logs\\tarnel_dll_log.txt"})"),
            std::string::npos)
      << entries[3].second;
  const std::string local = *local_app_data_folder();
  const std::string local_in_json = nlohmann::json(local).dump().substr(1, nlohmann::json(local).dump().size() - 2);
  for (const auto& [name, data] : entries) {
    if (name == "logs/tarnel_dll_log.txt") continue;
    EXPECT_EQ(data.find(local_in_json), std::string::npos) << name;
  }
  const std::string log = *read_whole_file(log_);
  const std::string name = path->substr(path->rfind('\\') + 1);
  EXPECT_NE(log.find("] [feedback] build start -> %USERPROFILE%\\Desktop\\" + name + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("build start -> " + from_wide(profile_)), std::string::npos);
  EXPECT_NE(log.find("] [feedback] build done entries=5 size=" + std::to_string(zip->size()) + "\r\n"),
            std::string::npos);
}

TEST_F(FeedbackPackage, WithoutALogAndTwoInOneSecond) {
  // The log held open by another program without sharing: neither read nor written.
  HANDLE locked = CreateFileW(to_wide(log_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  const auto first = build_feedback_zip();
  const auto second = build_feedback_zip();
  CloseHandle(locked);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "a second package never overwrites the first";
  EXPECT_EQ(entries_of(*read_whole_file(*first)).size(), 4u);
  EXPECT_EQ(entries_of(*read_whole_file(*second)).size(), 4u);
}

TEST_F(FeedbackPackage, NoDesktopFolderUsesTheTemporaryFolder) {
  SetEnvironmentVariableW(L"USERPROFILE", (profile_ + L"\\missing").c_str());
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  EXPECT_EQ(desktop_dir(), from_wide(temp));
}

// A temporary folder whose path is longer than MAX_PATH is read whole, not
// read past the end of a MAX_PATH buffer; where the system reports no
// temporary folder for it (Wine), the user's own folder takes its place, never
// a folder at the root of a drive.
TEST_F(FeedbackPackage, TemporaryFolderLongerThanMaxPath) {
  SetEnvironmentVariableW(L"USERPROFILE", (profile_ + L"\\missing").c_str());
  std::wstring folder = profile_ + L"\\long_temp";
  CreateDirectoryW(folder.c_str(), nullptr);
  while (folder.size() <= MAX_PATH + 20) {
    folder += L"\\" + std::wstring(60, L't');
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  const std::wstring saved_tmp = testing::env_value(L"TMP");
  const std::wstring saved_temp = testing::env_value(L"TEMP");
  SetEnvironmentVariableW(L"TMP", folder.c_str());
  SetEnvironmentVariableW(L"TEMP", folder.c_str());
  const std::string dir = desktop_dir();
  SetEnvironmentVariableW(L"TMP", saved_tmp.c_str());
  SetEnvironmentVariableW(L"TEMP", saved_temp.c_str());
  if (dir != from_wide(folder) + "\\") {
    EXPECT_EQ(dir, *local_app_data_folder());
  }
}

// Last in this process: secure mode stays on once noted.
TEST_F(FeedbackPackage, SecureDesktopOpensNeitherForumNorExplorer) {
  note_secure_mode(true);
  feedback_worker();
  EXPECT_NE(read_whole_file(log_)->find("[feedback] secure desktop: forum page and Explorer not opened"),
            std::string::npos);
  // Nothing was started: no Explorer window of this session appeared.
  EXPECT_EQ(FindWindowW(L"ExploreWClass", nullptr), nullptr);
  EXPECT_EQ(FindWindowW(L"CabinetWClass", nullptr), nullptr);
}

}  // namespace
}  // namespace tarnel
