// The debug log file: creation, appending with CR LF, lines of two processes,
// a missing folder, and the log's place in the user's own profile.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "user_folders/user_folders.h"
#include "debug_log/debug_log.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

std::string read_file(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string data = testing::drain(f);
  CloseHandle(f);
  return data;
}

std::wstring temp_log(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + name;
  DeleteFileW(path.c_str());
  return path;
}

std::string own_prefix() { return "[" + std::to_string(GetCurrentProcessId()) + " t="; }

// Child mode: appends one line and exits (run by the two-process test).
TEST(DebugLog, ChildAppend) {
  const std::wstring target = testing::env_value(L"TARNEL_LOG_CHILD_TARGET");
  if (target.empty()) GTEST_SKIP() << "only runs as the child of TwoProcessesShareTheFile";
  append_dll_log_to(from_wide(target), "from child");
}

TEST(DebugLog, CreatesThenAppendsLinesUnchanged) {
  const std::wstring path = temp_log(L"tarnel_log_test.txt");
  append_dll_log_to(from_wide(path), "第一行");
  const std::string first = read_file(path);
  EXPECT_EQ(first.rfind(own_prefix(), 0), 0u) << first;
  EXPECT_TRUE(first.ends_with("] 第一行\r\n")) << first;
  append_dll_log_to(from_wide(path), "two\nlines");
  const std::string both = read_file(path);
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_TRUE(both.ends_with("] two\nlines\r\n")) << both;
}

TEST(DebugLog, MissingFolderIsSilent) {
  const std::wstring path = temp_log(L"no_such_folder\\tarnel_log.txt");
  append_dll_log_to(from_wide(path), "lost");
  EXPECT_EQ(read_file(path), "<missing>");
}

// Not C:\Temp, which any user can create and fill: the log of the user the
// process runs as, in a folder made when missing.
TEST(DebugLog, WrittenInTheUsersOwnLogFolder) {
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  const std::wstring folder = std::wstring(local) + L"\\Tarnel\\logs";
  CoTaskMemFree(local);
  const std::wstring log = folder + L"\\tarnel_dll_log.txt";
  EXPECT_EQ(dll_log_path(), from_wide(log));
  CreateDirectoryW(L"C:\\Temp", nullptr);
  DeleteFileW(L"C:\\Temp\\tarnel_dll_log.txt");
  for (const wchar_t* name : {L"tarnel_dll_log.txt", L"tarnel_hw_log.txt", L"hw_dump.pgm"})
    DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());

  append_dll_log("the user's file");
  const std::string data = read_file(log);
  EXPECT_EQ(data.rfind(own_prefix(), 0), 0u) << data;
  EXPECT_TRUE(data.ends_with("] the user's file\r\n")) << data;
  EXPECT_FALSE(testing::file_exists(L"C:\\Temp\\tarnel_dll_log.txt"));
}

// A symbolic link left in the place of the log or of its folder, so that the
// lines land in a file of another's choosing, is never written through.
// Only where the system makes such links: Wine reports success, makes none.
TEST(DebugLog, NotWrittenThroughALinkToTheFileOrItsFolder) {
  const std::wstring elsewhere = temp_log(L"tarnel_log_elsewhere");
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  const std::wstring target = elsewhere + L"\\target.txt";
  append_dll_log_to(from_wide(target), "keep");
  const std::string kept = read_file(target);
  const auto make_link = [](const std::wstring& link, const std::wstring& to, DWORD flags) {
    RemoveDirectoryW(link.c_str());
    DeleteFileW(link.c_str());
    if (!CreateSymbolicLinkW(link.c_str(), to.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  const std::wstring file_link = temp_log(L"tarnel_log_link.txt");
  if (!make_link(file_link, target, 0)) GTEST_SKIP() << "no symbolic links here";
  append_dll_log_to(from_wide(file_link), "planted");
  EXPECT_EQ(read_file(target), kept);
  DeleteFileW(file_link.c_str());

  const std::string folder = log_folder_under(*local_app_data_folder());
  const std::wstring wide_folder = to_wide(folder);
  DeleteFileW(to_wide(*dll_log_path()).c_str());
  ASSERT_TRUE(make_link(wide_folder, elsewhere, SYMBOLIC_LINK_FLAG_DIRECTORY));
  append_dll_log("planted");
  EXPECT_FALSE(testing::file_exists(elsewhere + L"\\tarnel_dll_log.txt"));
  RemoveDirectoryW(wide_folder.c_str());
}

TEST(DebugLog, TwoProcessesShareTheFile) {
  const std::wstring path = temp_log(L"tarnel_log_shared.txt");
  append_dll_log_to(from_wide(path), "from parent");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const auto child = testing::run_process(testing::quoted(self) + L" --gtest_filter=DebugLog.ChildAppend",
                                          {{L"TARNEL_LOG_CHILD_TARGET", path}});
  ASSERT_EQ(child.exit_code, 0u) << child.out;
  const std::string data = read_file(path);
  std::istringstream lines(data);
  std::string a, b;
  std::getline(lines, a);
  std::getline(lines, b);
  EXPECT_EQ(a.rfind(own_prefix(), 0), 0u);
  EXPECT_NE(a.find("] from parent\r"), std::string::npos);
  EXPECT_EQ(b.find(own_prefix()), std::string::npos) << "the child's line carries its own process id";
  EXPECT_NE(b.find("] from child\r"), std::string::npos) << data;
}

}  // namespace
}  // namespace tarnel
