// The registration-side commands of the real tarnel_tsfsvc.exe under Wine: one
// table of command lines, run in order against the prefix's registry, each with
// its exit code, standard output and standard error. Wine runs every process
// elevated, answers E_NOTIMPL for the profile manager's RegisterProfile and
// ActivateProfile, enumerates no profiles and fails the creation of a class
// whose library cannot be loaded with E_ACCESSDENIED (Windows: the load's own
// error, 0x8007007E for a missing file): the table holds what Wine answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "main/elevation_win.h"
#include "win_test_util.h"

namespace tarnel {
namespace {

using testing::bin_file;
using testing::quoted;
using testing::run_process;

const std::wstring kInproc = L"SOFTWARE\\Classes\\CLSID\\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\\InprocServer32";
const std::wstring kProfileKey =
    L"SOFTWARE\\Microsoft\\CTF\\TIP\\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\\LanguageProfile\\0x00000804\\"
    L"{7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05}";

std::string status_json(bool keys) {
  const std::string b = keys ? "true" : "false";
  return "{\n  \"active_method\": \"pinyin\",\n  \"clsid\": \"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\",\n"
         "  \"clsid_key_exists\": " + b + ",\n  \"pid\": PID,\n  \"tip_key_exists\": " + b +
         ",\n  \"version\": \"0.7.0\"\n}\n";
}

std::string json_path(const std::string& path);

std::string register_status_json(const std::string& hr, const std::string& default_value, std::size_t len,
                                 const std::string& verdict, bool key = true) {
  // The library expected is the one beside the program: the build's bin folder here.
  const std::string expected = from_wide(bin_file(L"tarnel_ime_tsf.dll"));
  return "{\n  \"clsid\": \"{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\",\n  \"cocreate_inproc_server_hr\": \"" + hr +
         "\",\n  \"expected_dll_path\": " + json_path(expected) + ",\n"
         "  \"hklm_inprocserver32_default\": " + default_value + ",\n  \"hklm_inprocserver32_default_len\": " +
         std::to_string(len) + ",\n  \"hklm_key_exists\": " + (key ? "true" : "false") +
         ",\n  \"hklm_threading_model\": " + (key ? "\"Apartment\"" : "null") + ",\n  \"verdict\": \"" + verdict +
         "\"\n}\n";
}

// A JSON string of a Windows path.
std::string json_path(const std::string& path) {
  return "\"" + std::regex_replace(path, std::regex(R"(\\)"), R"(\\)") + "\"";
}

void set_machine_default(const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInproc.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

struct Row {
  std::wstring args;
  DWORD code;
  std::string out;  // "PID" stands for the child's process id
  std::string err;  // standard error, exactly
  std::function<void()> after = nullptr;
  const wchar_t* cwd = nullptr;
};

TEST(ServiceCommands, TableOfCommandLinesOnTheRealProgram) {
  const std::wstring program = quoted(bin_file(L"tarnel_tsfsvc.exe"));
  const std::string dll = from_wide(bin_file(L"tarnel_ime_tsf.dll"));
  const std::string bin = dll.substr(0, dll.rfind('\\'));
  const std::string lp = from_wide(kProfileKey);
  const std::string clsid = "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}";
  const std::string registered =
      "[register] dll: " + dll + "\n[register] mode: HKCU + HKLM (per-machine COM/TIP registration)\n"
      "[register] OK (32 entries written)\n[register] CLSID: " + clsid +
      "\n[register] NOTE: restart explorer.exe (or sign out) for CTF changes to take effect\n"
      "[register] Verify: run `tarnel_tsfsvc --status` or `reg query \"HKCU\\SOFTWARE\\Microsoft\\CTF\\TIP\\" + clsid +
      "\"\n";
  const std::string register_log =
      "[register] HKLM\\Classes\\CLSID written (system-wide COM visible)\n"
      "[register] HKLM\\..\\TIP tree written (system-wide TIPC enumeration)\n"
      "[register] ITfInputProcessorProfiles::Register OK\n";
  const std::string unregistered =
      "[unregister] removing HKCU CTF TIP + COM CLSID keys for CLSID=" + clsid + "\n[unregister] OK\n";
  const std::string gone = R"(C:\gone\tarnel_ime_tsf.dll)";

  const std::vector<Row> rows = {
      {L"--unregister", 0, unregistered, ""},
      {L"--status", 3, status_json(false), ""},
      {L"--enable", 21, "", "[enable] FAIL: RegOpenKeyExW(" + lp + ") 失败: WIN32_ERROR(2)\n"},
      {L"--disable", 22, "", "[disable] FAIL: RegOpenKeyExW(" + lp + ") 失败: WIN32_ERROR(2)\n"},
      {L"--register nothere.dll", 10, "", "[register] FAIL: 找不到库文件: " + bin + "\\nothere.dll\n", nullptr,
       L"."},
      {L"--register tarnel_ime_tsf.dll", 0, registered, register_log, nullptr, L"."},
      {L"--register", 0, registered, register_log},
      {L"--status extra", 0, status_json(true), ""},
      {L"--disable", 0, "[disable] OK (Enable=0)\n", "",
       [&] { EXPECT_EQ(testing::reg_dword(HKEY_CURRENT_USER, kProfileKey, L"Enable"), 0u); }},
      {L"--enable", 0, "[enable] OK (Enable=1)\n", "",
       [&] { EXPECT_EQ(testing::reg_dword(HKEY_CURRENT_USER, kProfileKey, L"Enable"), 1u); }},
      {L"--register-status", 0, register_status_json("0x00000000", json_path(dll), dll.size(), "OK"), "",
       [] { set_machine_default(L""); }},
      {L"--register-status", 13,
       register_status_json("0x80070005", "\"\"", 0, "BROKEN: InprocServer32 default value is empty"), "",
       [&] { set_machine_default(to_wide(gone)); }},
      {L"--register-status", 13,
       register_status_json("0x80070005", json_path(gone), gone.size(),
                            "BROKEN: CoCreateInstance(CLSCTX_INPROC_SERVER) hr=0x80070005"),
       ""},
      {L"--register-elevated", 0,
       "[register-elevated] 已是 admin,直接跑 do_register\n[register-elevated] OK (32 entries)\n", register_log,
       [&] { EXPECT_EQ(testing::reg_string(HKEY_LOCAL_MACHINE, kInproc, L""), to_wide(dll)); }},
      {L"--method wb", 0,
       "[method] active: wubi\n[method] trigger: Right Shift (0xA1)\n[method] 下次启动回归默认(拼音)。进程内立即生效。\n",
       ""},
      {L"--status", 0, status_json(true), "", nullptr},  // a new process starts with pinyin
      {L"--method 拼音", 0,
       "[method] active: pinyin\n[method] trigger: Right Ctrl (0xA3)\n[method] 下次启动回归默认(拼音)。进程内立即生效。\n",
       ""},
      {L"--method Pin-Yin", 1, "",
       "[method] FAIL: unknown method: pin-yin\n[method] 用法: --method <pinyin|wubi>\n"
       "[method] 接受别名: 拼音/py / 五笔/wb (大小写不敏感)\n"},
      {L"--method \" py\"", 1, "",
       "[method] FAIL: unknown method:  py\n[method] 用法: --method <pinyin|wubi>\n"
       "[method] 接受别名: 拼音/py / 五笔/wb (大小写不敏感)\n"},
      {L"--method", 1, "", "[method] 缺少参数: --method <pinyin|wubi>\n"},
      {L"--activate", 23, "", "[activate] FAIL: ActivateLanguageProfile hr=0x80070057\n"},
      {L"--activate-mgr", 24, "", "[activate-mgr] FAIL: ActivateProfile hr=0x80004001\n"},
      {L"--register-profile D:\\x\\tarnel_ime_tsf.dll extra", 26, "",
       "[register-profile] FAIL: RegisterProfile hr=0x80004001\n"},
      {L"--enum-profiles", 0, "[enum-profiles] fetched=0\n", ""},
      {L"--unregister", 0, unregistered, ""},
      {L"--status", 3, status_json(false), ""},
      {L"--register-status", 13,
       register_status_json("0x80040154", "null", 0, "BROKEN: HKLM CLSID InprocServer32 key missing", false), ""},
  };
  // The keyboard-layout key names no owner, so --unregister leaves it alone.
  RegDeleteKeyW(HKEY_CURRENT_USER,
                L"SOFTWARE\\Microsoft\\CTF\\Assemblies\\0x00000804\\{34745C63-B2F0-4784-8B67-5E12C8701A31}");
  std::wstring bin_dir = bin_file(L"");
  bin_dir.pop_back();
  // The administrator's prompt (these run elevated) names no dictionary or data folder.
  const std::vector<std::pair<std::wstring, std::optional<std::wstring>>> admin_env = {
      {L"TARNEL_CIKU_DB", std::nullopt}, {L"TARNEL_IME_DATA", std::nullopt}};
  for (const Row& row : rows) {
    const std::string label = from_wide(row.args);
    const auto r = run_process(program + L" " + row.args, admin_env, row.cwd ? bin_dir.c_str() : nullptr);
    EXPECT_FALSE(r.timed_out) << label << ": still running after " << testing::kChildTimeoutMs / 1000
                              << " s, terminated";
    EXPECT_EQ(r.exit_code, row.code) << label << "\n" << r.err;
    const std::string out = std::regex_replace(r.out, std::regex(R"("pid": \d+)"), R"("pid": PID)");
    EXPECT_EQ(out, row.out) << label;
    EXPECT_EQ(r.err, row.err) << label;
    if (row.after) row.after();
  }
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// The elevation adapter's real calls: Wine runs every process elevated and
// starts "runas" like "open", so the started copy is waited for and its exit
// code comes back. (A file that cannot be started makes the shell show an
// error box first, which would wait for a click here: that path is tested
// behind the seam.)
TEST(ServiceCommands, ElevationAdapterStartsAndWaitsForTheCopy) {
  Elevation& elevation = windows_elevation();
  EXPECT_TRUE(elevation.is_elevated());
  const std::string program = from_wide(bin_file(L"tarnel_tsfsvc.exe"));
  ASSERT_EQ(elevation.launch(program, "--method wb").kind, Elevation::Launch::Kind::Started);
  EXPECT_EQ(elevation.wait_launched(kElevatedWaitMs), 0u);
  ASSERT_EQ(elevation.launch(program, "--method Pin-Yin").kind, Elevation::Launch::Kind::Started);
  EXPECT_EQ(elevation.wait_launched(kElevatedWaitMs), 1u);
  EXPECT_EQ(elevation.wait_launched(10), std::nullopt) << "the handle was closed after the wait";
}

}  // namespace
}  // namespace tarnel
