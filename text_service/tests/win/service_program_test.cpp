// tarnel_tsfsvc.exe as a console program: dispatch, help, the engine self-test
// on the build's engine and dictionary, and its failure exits.
#include <windows.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/text_format.h"
#include "child_win.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

using testing::bin_file;
using testing::quoted;
using testing::run_process;

std::wstring program() { return quoted(bin_file(L"tarnel_tsfsvc.exe")); }

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ServiceProgram, QueryTestPrintsCandidatesOfTheRealEngine) {
  // The self-test learns a word: into the user database, never the dictionary.
  const std::filesystem::path dict = _wgetenv(L"TARNEL_CIKU_DB");
  const std::string dict_before = file_bytes(dict);
  const auto r = run_process(program() + L" --query-test nihao");
  EXPECT_TRUE(file_bytes(dict) == dict_before) << dict << " was written";
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_NE(r.out.find("[main] engine loaded: handle=0x"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[main] query 'nihao' → ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"word\":\"你好\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[main] smart_sentence 'nihaoshijie' → '"), std::string::npos);
  EXPECT_NE(r.out.find("[main] learn 'nihao' -> '你好' submitted\n[main] engine freed\n"), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "lines end in a bare line feed";
  EXPECT_NE(r.err.find("[main] --query-test pinyin=\"nihao\" db=\"Z:\\\\"), std::string::npos) << r.err;
}

TEST(ServiceProgram, QueryTestFailureExits) {
  // A copy of the program in a folder without the engine: the failure names
  // the one place searched, the program's own folder.
  const std::wstring alone = bin_file(L"query_test_alone");
  CreateDirectoryW(alone.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(bin_file(L"tarnel_tsfsvc.exe").c_str(), (alone + L"\\tarnel_tsfsvc.exe").c_str(), FALSE));
  const auto unbound = run_process(quoted(alone + L"\\tarnel_tsfsvc.exe") + L" --query-test nihao",
                                   {{L"TARNEL_IME_DLL", L"C:\\nowhere\\tarnel_ime.dll"}, {L"LOCALAPPDATA", L"C:\\nowhere"}});
  EXPECT_EQ(unbound.exit_code, 3u);
  EXPECT_NE(unbound.err.find("[tarnel_tsf] load_ime_dll failed: LoadLibraryW(" + from_wide(alone) +
                             "\\tarnel_ime.dll) failed"),
            std::string::npos)
      << unbound.err;
  EXPECT_NE(unbound.err.find("[main] tarnel_tsf_load_engine("), std::string::npos);
  EXPECT_NE(unbound.err.find("可能原因: tarnel_ime.dll 未找到"), std::string::npos) << unbound.err;
  EXPECT_EQ(unbound.err.find("ciku.db 不存在"), std::string::npos) << unbound.err;

  const auto no_db = run_process(program() + L" --query-test nihao C:\\nowhere\\ciku.db");
  EXPECT_EQ(no_db.exit_code, 3u) << no_db.err;
  EXPECT_NE(no_db.err.find("[main] tarnel_tsf_load_engine(C:\\nowhere\\ciku.db) 返回 null\n"
                           "       可能原因: ciku.db 不存在 / 不可读\n"),
            std::string::npos)
      << no_db.err;
  EXPECT_EQ(no_db.err.find("tarnel_ime.dll 未找到"), std::string::npos) << no_db.err;
}

// The engine says why it did not open a dictionary that is there: the
// self-test then points at that line, not at a missing library or file.
TEST(ServiceProgram, QueryTestPointsAtTheEnginesReasonForADictionaryItRefused) {
  const std::wstring folder = bin_file(L"query_test_refused");
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string folder_text = from_wide(folder);
  const std::string told = "       原因见上面 [tarnel_ime] 的那一行\n";

  // A folder named as the dictionary.
  const auto dir = run_process(program() + L" --query-test nihao " + quoted(folder));
  EXPECT_EQ(dir.exit_code, 3u) << dir.err;
  EXPECT_NE(dir.err.find("[tarnel_ime] dictionary is not a regular file, refused: " + folder_text + " (a folder)\n"),
            std::string::npos)
      << dir.err;
  EXPECT_NE(dir.err.find(") 返回 null\n" + told), std::string::npos) << dir.err;

  // A dictionary another program holds locked for longer than the engine waits.
  const std::string dict = folder_text + "\\locked.db";
  DeleteFileW(to_wide(dict).c_str());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(dict.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder,
                         "CREATE TABLE phrase (key TEXT, value TEXT, weight INTEGER, jp TEXT);"
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                         "INSERT INTO phrase VALUES ('nihao', '你好', 1, 'nh');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto busy = run_process(program() + L" --query-test nihao " + quoted(to_wide(dict)));
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(busy.exit_code, 3u) << busy.err;
  EXPECT_NE(busy.err.find("[tarnel_ime] dictionary busy (another program holds it locked), not loaded: " + dict),
            std::string::npos)
      << busy.err;
  EXPECT_NE(busy.err.find(") 返回 null\n" + told), std::string::npos) << busy.err;
  EXPECT_EQ(busy.err.find("tarnel_ime.dll 未找到"), std::string::npos) << busy.err;
  EXPECT_EQ(busy.err.find("ciku.db 不存在"), std::string::npos) << busy.err;
}

TEST(ServiceProgram, QueryTestRefusesAFileThatIsNotADictionary) {
  const std::wstring folder = bin_file(L"query_test_not_a_dictionary");
  CreateDirectoryW(folder.c_str(), nullptr);
  struct Case {
    const wchar_t* name;
    std::string content;
  };
  for (const Case& c : {Case{L"notes.txt", "nihao 你好\n"}, Case{L"empty.db", ""}}) {
    const std::wstring file = folder + L"\\" + c.name;
    {
      HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(h, c.content.data(), static_cast<DWORD>(c.content.size()), &written, nullptr);
      CloseHandle(h);
    }
    const auto r = run_process(program() + L" --query-test nihao " + quoted(file));
    EXPECT_EQ(r.exit_code, 3u) << r.out << r.err;
    EXPECT_NE(r.err.find("[tarnel_ime] not a dictionary, refused: " + from_wide(file)), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("engine loaded"), std::string::npos) << r.out;
    // Nothing beside it, and the file itself unchanged.
    int entries = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") ++entries;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_EQ(entries, 1);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, c.content.size());
    DeleteFileW(file.c_str());
  }
}

// Variables that choose the engine or the dictionary are taken only as absolute
// paths: a relative one is refused with a line naming it, and the search goes
// on (run from the program's folder, where the relative names exist).
TEST(ServiceProgram, RelativeEngineAndDictionaryVariablesAreRefused) {
  const std::wstring bin = bin_file(L"");
  const auto r = run_process(program() + L" --query-test nihao",
                             {{L"TARNEL_IME_DLL", L"broken_engine.dll"}, {L"TARNEL_CIKU_DB", L"broken_engine.dll"}},
                             bin.c_str());
  EXPECT_NE(r.err.find("[tarnel_tsf] TARNEL_IME_DLL ignored: not an absolute path: broken_engine.dll\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[tarnel_tsf] TARNEL_CIKU_DB ignored: not an absolute path: broken_engine.dll\n"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("missing symbol"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("db=\"broken_engine.dll\""), std::string::npos) << r.err;
}

// The service program installed as the README says: the engine and the
// dictionary in its own folder. Made once; the words its engines learn stay there.
std::wstring installed_program() {
  static const std::wstring program = [] {
    const std::wstring folder = bin_file(L"installed_copy");
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* name : {L"tarnel_tsfsvc.exe", L"tarnel_ime.dll"})
      CopyFileW(bin_file(name).c_str(), (folder + L"\\" + name).c_str(), FALSE);
    CopyFileW(testing::env_value(L"TARNEL_CIKU_DB").c_str(), (folder + L"\\ciku.db").c_str(), FALSE);
    return folder + L"\\tarnel_tsfsvc.exe";
  }();
  return program;
}

// These run elevated, as Wine starts every program and as an administrator's
// prompt does. Any user can set a variable for every program they start, an
// administrator's included: there TARNEL_IME_DLL loads no code, even as an
// absolute path, and the installed engine answers.
TEST(ServiceProgram, ElevatedProgramLoadsNoEngineNamedByTheVariable) {
  const std::wstring planted = bin_file(L"elevated_planted");
  CreateDirectoryW(planted.c_str(), nullptr);
  const std::wstring dll = planted + L"\\tarnel_ime.dll";
  ASSERT_TRUE(CopyFileW(bin_file(L"planted_engine.dll").c_str(), dll.c_str(), FALSE));
  DeleteFileW((dll + L".loaded").c_str());
  const auto r = run_process(quoted(installed_program()) + L" --query-test nihao", {{L"TARNEL_IME_DLL", dll}});
  EXPECT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_NE(r.out.find("\"word\":\"你好\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[tarnel_tsf] TARNEL_IME_DLL ignored: the process runs elevated\n"), std::string::npos) << r.err;
  EXPECT_FALSE(testing::file_exists(dll + L".loaded"));
}

// Nor does an elevated program take its words from a dictionary another user
// planted (TARNEL_CIKU_DB), or store what its user learns in a folder another
// user chose (TARNEL_IME_DATA); the same program started as the user follows both.
TEST(ServiceProgram, ElevatedProgramTakesNoDictionaryOrDataFolderFromTheVariables) {
  const std::wstring planted = bin_file(L"elevated_planted_paths");
  const std::wstring data = planted + L"\\data";
  CreateDirectoryW(planted.c_str(), nullptr);
  const std::wstring dictionary = planted + L"\\ciku.db";
  ASSERT_TRUE(CopyFileW(testing::env_value(L"TARNEL_CIKU_DB").c_str(), dictionary.c_str(), FALSE));
  const std::string named_dictionary = " db=" + debug_quote(from_wide(dictionary)) + "\n";
  const std::string named_user_db = "[tarnel_ime] user db: " + from_wide(data) + "\\ciku.user.db\n";
  HANDLE user = testing::limited_twin_token();
  ASSERT_NE(user, nullptr) << "this test runs elevated";
  struct Case {
    const char* as;
    HANDLE token;
    bool followed;
  };
  for (const Case& c : {Case{"elevated", nullptr, false}, Case{"the user", user, true}}) {
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    std::filesystem::create_directory(data, ec);
    const auto r = run_process(quoted(installed_program()) + L" --query-test nihao",
                               {{L"TARNEL_CIKU_DB", dictionary}, {L"TARNEL_IME_DATA", data}}, nullptr, c.token);
    EXPECT_EQ(r.exit_code, 0u) << c.as << r.err;
    EXPECT_NE(r.out.find("\"word\":\"你好\""), std::string::npos) << c.as << r.out;
    EXPECT_EQ(r.err.find(named_dictionary) != std::string::npos, c.followed) << c.as << r.err;
    EXPECT_EQ(r.err.find(named_user_db) != std::string::npos, c.followed) << c.as << r.err;
    EXPECT_EQ(testing::file_exists(data + L"\\ciku.user.db"), c.followed) << c.as;
    for (const char* name : {"TARNEL_CIKU_DB", "TARNEL_IME_DATA"}) {
      EXPECT_EQ(r.err.find(std::string(name) + " ignored: the process runs elevated\n") == std::string::npos,
                c.followed)
          << c.as << r.err;
    }
  }
  CloseHandle(user);
}

// An installation without a dictionary of its own: an elevated program takes
// the user's dictionary from its account's own folder, never from the one
// LOCALAPPDATA names (any user can plant a dictionary there).
TEST(ServiceProgram, ElevatedProgramTakesNoDictionaryFromLocalAppData) {
  const std::wstring folder = bin_file(L"installed_without_dictionary");
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const wchar_t* name : {L"tarnel_tsfsvc.exe", L"tarnel_ime.dll"})
    ASSERT_TRUE(CopyFileW(bin_file(name).c_str(), (folder + L"\\" + name).c_str(), FALSE));
  const std::wstring local = bin_file(L"planted_local_app_data");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(local) / L"Tarnel" / L"Browser" / L"models", ec);
  const std::wstring planted = local + L"\\Tarnel\\Browser\\models\\ciku.db";
  ASSERT_TRUE(CopyFileW(testing::env_value(L"TARNEL_CIKU_DB").c_str(), planted.c_str(), FALSE));
  HANDLE user = testing::limited_twin_token();
  ASSERT_NE(user, nullptr) << "this test runs elevated";
  for (const HANDLE token : {static_cast<HANDLE>(nullptr), user}) {
    const auto r = run_process(quoted(folder + L"\\tarnel_tsfsvc.exe") + L" --query-test nihao",
                               {{L"LOCALAPPDATA", local}, {L"TARNEL_CIKU_DB", std::nullopt}}, nullptr, token);
    EXPECT_EQ(r.err.find(" db=" + debug_quote(from_wide(planted))) != std::string::npos, token == user) << r.err;
  }
  CloseHandle(user);
}

TEST(ServiceProgram, DispatchHelpAndUnknownOptions) {
  const auto help = run_process(program() + L" --help extra");
  EXPECT_EQ(help.exit_code, 0u);
  EXPECT_EQ(count_lines(help.out), 36);
  EXPECT_EQ(help.out.rfind("用法:\n", 0), 0u);

  const auto none = run_process(program());
  EXPECT_EQ(none.exit_code, 1u);
  EXPECT_EQ(none.err.rfind("未知参数: None\n用法: tarnel_tsfsvc --version / ", 0), 0u) << none.err;

  const auto upper = run_process(program() + L" \"--help \"");
  EXPECT_EQ(upper.exit_code, 1u);
  EXPECT_EQ(upper.err.rfind("未知参数: Some(\"--help \")\n", 0), 0u) << upper.err;

}

TEST(ServiceProgram, RegisterAndUnregisterCommands) {
  const std::wstring dll = bin_file(L"tarnel_ime_tsf.dll");
  const auto reg = run_process(program() + L" --register " + quoted(dll));
  ASSERT_EQ(reg.exit_code, 0u) << reg.err;
  EXPECT_NE(reg.out.find("[register] dll: " + from_wide(dll) + "\n"), std::string::npos);
  EXPECT_NE(reg.out.find("[register] OK (32 entries written)\n"), std::string::npos) << reg.out;
  EXPECT_EQ(testing::reg_string(HKEY_CURRENT_USER,
                                L"SOFTWARE\\Classes\\CLSID\\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\\InprocServer32", L""),
            dll);
  const auto unreg = run_process(program() + L" --unregister");
  ASSERT_EQ(unreg.exit_code, 0u) << unreg.err;
  EXPECT_NE(unreg.out.find("[unregister] OK\n"), std::string::npos);
  EXPECT_FALSE(testing::reg_key_exists(HKEY_CURRENT_USER,
                                       L"SOFTWARE\\Classes\\CLSID\\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}"));
}

}  // namespace
}  // namespace tarnel
