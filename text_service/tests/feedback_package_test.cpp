// Contents of the feedback package and the safety of the fallback's command.
#include <gtest/gtest.h>

#include <set>

#include "feedback/feedback_package.h"

namespace tarnel {
namespace {

// The test pins the exact bytes of every entry, so any change to wording, field order or escaping
// in the package builder has to be made here as well.
TEST(FeedbackPackage, EntriesInOrderWithExactBytes) {
  const std::string info = system_info_text("20260102-030405", 8);
  EXPECT_EQ(info,
            "app: TarnelIME (tarnelagent_ime) v0.7.0\ntimestamp: 20260102-030405\nos: Windows (windows)\n"
            "arch: x86_64\ncpu_count: 8\n");
  // A cpu count of 0 is written as "?" instead of a number; rfind picks the last line, so only how
  // the count is rendered is checked.
  EXPECT_EQ(system_info_text("s", 0).substr(system_info_text("s", 0).rfind("cpu")), "cpu_count: ?\n");
  // The system info must not carry the machine's host name.
  EXPECT_EQ(info.find("hostname"), std::string::npos);

  const std::string log_path = R"(C:\Users\li\AppData\Local\Tarnel\logs\tarnel_dll_log.txt)";
  // Passing log text gives five entries, with the log filed under logs/ by its own file name.
  // Passing nullopt, as on the later check, drops that entry and leaves four.
  const auto with_log = feedback_entries(info, log_path, std::string("log"));
  ASSERT_EQ(with_log.size(), 5u);
  const char* names[] = {"description.txt", "system_info.txt", "repo_meta.json", "settings.json",
                         "logs/tarnel_dll_log.txt"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(with_log[i].name, names[i]);
  EXPECT_EQ(with_log[0].data, "(no description - pack via IME menu)");
  // 36 is the byte length of the placeholder, so no terminator or extra whitespace may be
  // appended.
  EXPECT_EQ(with_log[0].data.size(), 36u);
  // settings.json says where the log was read from.
  EXPECT_EQ(with_log[3].data,
            R"({"_note":"TarnelIME has no settings.json; keys never leave native layer",)"
            R"("log_path":"C:\\Users\\li\\AppData\\Local\\Tarnel\\logs\\tarnel_dll_log.txt"})");
  EXPECT_EQ(with_log[4].data, "log");
  EXPECT_EQ(feedback_entries(info, log_path, std::nullopt).size(), 4u);

  // repo_meta.json is pretty-printed with two-space indents and its keys in alphabetical order,
  // unlike the compact settings.json. JSON escaping doubles each backslash of the log path.
  EXPECT_EQ(with_log[2].data,
            "{\n  \"build\": \"dev\",\n  \"forum\": \"https://bbs.tarnel.cn/c/ime-feedback\",\n"
            "  \"ime_version\": \"0.7.0\",\n"
            "  \"log_path\": \"C:\\\\Users\\\\li\\\\AppData\\\\Local\\\\Tarnel\\\\logs\\\\tarnel_dll_log.txt\",\n"
            "  \"website\": \"https://ime.tarnel.cn/\"\n}");
}

TEST(FeedbackPackage, StampNamesAndFolders) {
  // Each field after the year is zero-padded to two digits, giving the fixed-width stamp used
  // above.
  EXPECT_EQ(feedback_stamp({2026, 1, 2, 3, 4, 5}), "20260102-030405");
  EXPECT_EQ(feedback_archive_name("20260102-030405", 1), "TarnelIME-feedback-20260102-030405.zip");
  // The second argument is a counter. 1 gives the bare name, and any higher number is appended
  // after a dash, so 3 adds "-3".
  EXPECT_EQ(feedback_archive_name("20260102-030405", 3), "TarnelIME-feedback-20260102-030405-3.zip");

  // The set decides which folders count as existing, so each call below sees exactly the folders
  // inserted up to that point.
  std::set<std::string> dirs;
  auto is_dir = [&](const std::string& p) { return dirs.count(p) > 0; };
  // When the profile has no Desktop folder, the temp folder is returned as given, trailing
  // backslash included.
  EXPECT_EQ(feedback_desktop_dir(std::string("C:\\Users\\li"), "C:\\Temp\\", is_dir), "C:\\Temp\\");
  dirs.insert("C:\\Users\\li\\Desktop");
  EXPECT_EQ(feedback_desktop_dir(std::string("C:\\Users\\li"), "C:\\Temp\\", is_dir), "C:\\Users\\li\\Desktop");
  // With no profile, the temp folder is used, and its own Desktop takes over once that exists.
  EXPECT_EQ(feedback_desktop_dir(std::nullopt, "C:\\Temp\\", is_dir), "C:\\Temp\\");
  dirs.insert("C:\\Temp\\Desktop");
  EXPECT_EQ(feedback_desktop_dir(std::nullopt, "C:\\Temp\\", is_dir), "C:\\Temp\\Desktop");
  EXPECT_EQ(join_windows_path("C:\\a\\", "b"), "C:\\a\\b");
  // Entry names use forward slashes, and on disk they become backslash-separated.
  EXPECT_EQ(entry_relative_path("logs/tarnel_dll_log.txt"), "logs\\tarnel_dll_log.txt");
}

// The package promises anonymised facts: paths in the user's folders name the
// folder by its variable, not by the account.
TEST(FeedbackPackage, PathsWithoutTheAccountName) {
  const std::optional<std::string> local = R"(C:\Users\li\AppData\Local)";
  const std::optional<std::string> profile = R"(C:\Users\li\)";
  struct Case {
    const char* path;
    const char* shown;
  };
  // Matching ignores letter case, as the second case shows. A profile prefix followed by more
  // letters of another name is left alone. Where both prefixes match, the local app data one is
  // used.
  const Case cases[] = {
      {R"(C:\Users\li\AppData\Local\Tarnel\logs\tarnel_dll_log.txt)", R"(%LOCALAPPDATA%\Tarnel\logs\tarnel_dll_log.txt)"},
      {R"(c:\users\LI\Desktop\TarnelIME-feedback-1.zip)", R"(%USERPROFILE%\Desktop\TarnelIME-feedback-1.zip)"},
      {R"(C:\Users\li\AppData\Local\Temp\x.zip)", R"(%LOCALAPPDATA%\Temp\x.zip)"},
      // Another account whose name begins like this one's, and other folders: unchanged.
      {R"(C:\Users\lisa\Desktop\x.zip)", R"(C:\Users\lisa\Desktop\x.zip)"},
      {R"(D:\Temp\x.zip)", R"(D:\Temp\x.zip)"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_without_account(c.path, local, profile), c.shown) << c.path;
  // With neither folder known, the path comes back untouched.
  EXPECT_EQ(path_without_account(R"(C:\Users\li\x)", std::nullopt, std::nullopt), R"(C:\Users\li\x)");
}

TEST(FeedbackPackage, FallbackCommandQuotesPathsLiterally) {
  // A PowerShell single-quoted string takes everything literally except the quote, which is
  // doubled. The typographic right single quote (UTF-8 bytes E2 80 99) is doubled too, since
  // PowerShell also ends single-quoted strings on it.
  EXPECT_EQ(powershell_single_quoted("C:\\Users\\O'Brien\\x"), "'C:\\Users\\O''Brien\\x'");
  EXPECT_EQ(powershell_single_quoted("a\xE2\x80\x99" "b"), "'a\xE2\x80\x99\xE2\x80\x99" "b'");
  // -LiteralPath keeps the brackets in the folder name from being read as wildcards. Get-ChildItem
  // -Force also lists hidden items, and passing each item's FullName archives the folder's
  // contents rather than the folder itself.
  EXPECT_EQ(compress_archive_command("C:\\T\\fb [1]", "C:\\Users\\O'Neil\\Desktop\\a.zip"),
            "Compress-Archive -LiteralPath (Get-ChildItem -LiteralPath 'C:\\T\\fb [1]' -Force).FullName "
            "-DestinationPath 'C:\\Users\\O''Neil\\Desktop\\a.zip' -Force");

  // These checks follow the Windows command-line rules. A plain argument passes unchanged and an
  // empty one becomes a pair of quotes. Inner quotes get a backslash, and backslashes are doubled
  // only before the closing quote, as in the trailing-backslash case; elsewhere they stay single.
  EXPECT_EQ(quote_command_line_argument("-NoProfile"), "-NoProfile");
  EXPECT_EQ(quote_command_line_argument(""), "\"\"");
  EXPECT_EQ(quote_command_line_argument("a b"), "\"a b\"");
  EXPECT_EQ(quote_command_line_argument("say \"hi\""), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(quote_command_line_argument("C:\\a b\\"), "\"C:\\a b\\\\\"");
  EXPECT_EQ(quote_command_line_argument("C:\\a\\b c"), "\"C:\\a\\b c\"");
}

}  // namespace
}  // namespace tarnel
