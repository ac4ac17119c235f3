// Registration, unregistration and the registry helpers against the in-memory registry.
#include "register/registration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "memory_registry.h"

namespace tarnel {
namespace {

using testing::MemoryRegistry;
using Hive = MemoryRegistry::Hive;

// Every key path is built from the class id text. The GUIDs fixed inside kLp and kAsm are compared
// against below, so changing either text changes what each test expects.
const std::string kClsid(kClsidText);
const std::string kTip = "SOFTWARE\\Microsoft\\CTF\\TIP\\" + kClsid;
const std::string kCls = "SOFTWARE\\Classes\\CLSID\\" + kClsid;
const std::string kLp = kTip + "\\LanguageProfile\\0x00000804\\{7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05}";
const std::string kAsm = "SOFTWARE\\Microsoft\\CTF\\Assemblies\\0x00000804\\{34745C63-B2F0-4784-8B67-5E12C8701A31}";
// The library path each registration passes unless a test supplies another. It is also the value
// expected in every server and icon entry.
const std::string kDll = R"(C:\Program Files\TarnelIME\tarnel_ime_tsf.dll)";

// The fixture's host sends registry work into reg and records each profile-registration call,
// answering it with profile_status. Every log line is collected in lines.
class RegistrationTest : public ::testing::Test {
 protected:
  // Builds a new host on each call. The lambdas capture this, so a host must not outlive the
  // fixture.
  RegistrationHost host() {
    return RegistrationHost{reg,
                            [this](const Guid& c, const Guid& p, const std::string& path) {
                              profile_calls.push_back(path);
                              clsid = c;
                              profile = p;
                              return profile_status;
                            },
                            [this](const std::string& line) { lines.push_back(line); }};
  }
  // A test may pass a variant of kDll here to check how the path is normalised before it is
  // stored.
  Result<std::uint32_t> do_register_now(const std::string& path = kDll) {
    RegistrationHost h = host();
    return do_register(h, path);
  }
  // Unregistration always uses kDll.
  Result<Unregistration> do_unregister_now() {
    RegistrationHost h = host();
    return do_unregister(h, kDll);
  }

  MemoryRegistry reg;
  Status profile_status;
  std::vector<std::string> profile_calls;
  Guid clsid, profile;
  std::vector<std::string> lines;
};

TEST_F(RegistrationTest, WithAdminRightsWritesUserAndMachineTreesAndTheProfile) {
  // These stale machine values are planted so the later checks can prove that registration deletes
  // them.
  reg.put_string(Hive::Machine, kTip, "Enable", "stale");
  reg.put_string(Hive::Machine, kLp, "Enabled", "stale");
  // The trailing backslash and slash are trimmed before use, so every stored path below equals
  // kDll exactly.
  const auto r = do_register_now(kDll + "\\/");
  ASSERT_TRUE(r.ok()) << r.error();
  // 32 is the 11 per-user values plus the 21 per-user keys.
  EXPECT_EQ(r.value(), 32u);

  // Per-user: the 11 values, defaults as unnamed values, the 21 keys.
  EXPECT_EQ(reg.string_at(Hive::Console, kTip, "DisplayDescription"), "Tarnel 岚舟拼音");
  // In the user hive the icon path sits on the language-profile key; on the machine side it is
  // checked on the TIP key.
  EXPECT_EQ(reg.string_at(Hive::Console, kLp, "IconFile"), kDll);
  EXPECT_EQ(reg.dword_at(Hive::Console, kLp, "Enable"), 1u);
  EXPECT_EQ(reg.dword_at(Hive::Console, kLp, "SubItemInSettingUI"), 0u);
  EXPECT_EQ(reg.string_at(Hive::Console, kCls, ""), "Tarnel 岚舟拼音");
  EXPECT_EQ(reg.string_at(Hive::Console, kCls + "\\InprocServer32", ""), kDll);
  EXPECT_EQ(reg.string_at(Hive::Console, kCls + "\\InprocServer32", "ThreadingModel"), "Apartment");
  // The class key carries only its unnamed value, with no extra named values.
  EXPECT_EQ(reg.value_names(Hive::Console, kCls), std::vector<std::string>{""});
  for (const auto& key : write_category_keys()) EXPECT_TRUE(reg.has_key(Hive::Console, key)) << key;
  EXPECT_TRUE(reg.has_key(Hive::Console, kCls + "\\Implemented Categories\\{13A016DF-560B-46CD-947A-4C3AF1E0E35D}"));
  // With a console user present, the caller's own hive receives nothing.
  EXPECT_FALSE(reg.has_key(Hive::Current, kTip));

  // Machine-wide: no Implemented Categories, icon values on the TIP key, stale flags gone.
  EXPECT_EQ(reg.string_at(Hive::Machine, kCls + "\\InprocServer32", ""), kDll);
  EXPECT_FALSE(reg.has_key(Hive::Machine, kCls + "\\Implemented Categories"));
  EXPECT_EQ(reg.string_at(Hive::Machine, kTip, "IconFile"), kDll);
  EXPECT_EQ(reg.dword_at(Hive::Machine, kTip, "IconIndex"), 0u);
  EXPECT_EQ(reg.string_at(Hive::Machine, kLp, "DisplayDescription"), "Tarnel 岚舟拼音");
  EXPECT_EQ(reg.string_at(Hive::Machine, kTip, "Enable"), std::nullopt);
  EXPECT_EQ(reg.string_at(Hive::Machine, kLp, "Enabled"), std::nullopt);
  EXPECT_TRUE(reg.has_key(Hive::Machine, kTip + "\\Category\\Category\\{CCF05DD7-4A87-11D7-A6E2-00065B84435C}\\" + kClsid));
  EXPECT_TRUE(reg.has_key(Hive::Machine, kTip + "\\Category\\Item\\" + kClsid + "\\{046B8C80-1647-40F7-9B21-B93B81AABC1B}"));

  // The callback runs once with the already trimmed path. The profile GUID's last byte 0x05 is the
  // trailing 05 of the profile GUID in kLp.
  EXPECT_EQ(profile_calls, std::vector<std::string>{kDll});
  EXPECT_EQ(clsid.data1, 0xA1B2C3D4u);
  EXPECT_EQ(profile.data4[7], 0x05);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[register] HKLM\\Classes\\CLSID written (system-wide COM visible)",
                       "[register] HKLM\\..\\TIP tree written (system-wide TIPC enumeration)",
                       "[register] ITfInputProcessorProfiles::Register OK"}));
  // Every key opened during the run must be closed again; each scenario ends with this check.
  EXPECT_EQ(reg.open_handles(), 0u);

  // A second run rewrites the same and stays silent about migration and stale keys.
  lines.clear();
  // Rerunning with nothing stale or old left gives the same count of 32 and only the three status
  // lines.
  EXPECT_EQ(do_register_now().value(), 32u);
  EXPECT_EQ(lines.size(), 3u);
}

TEST_F(RegistrationTest, WithoutAdminRightsWarnsTwiceAndStillSucceeds) {
  // Machine writes are refused with error 5 and the profile call fails. The result is still
  // success with the same 32 per-user writes, warnings take the place of the success lines, and
  // two closing lines say what is left to do.
  reg.machine_writable = false;
  profile_status = Status::failure("Register hr=0x80004005");
  const auto r = do_register_now();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 32u);
  EXPECT_EQ(reg.string_at(Hive::Console, kLp, "Description"), "Tarnel 岚舟拼音");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[register] WARN: HKLM CLSID not written (needs admin): "
                       "RegCreateKeyExW(HKLM\\SOFTWARE\\Classes\\CLSID) 失败: WIN32_ERROR(5)",
                       "[register] WARN: HKLM TIP tree not written (needs admin): "
                       "RegCreateKeyExW(HKLM\\SOFTWARE\\Microsoft\\CTF\\TIP) 失败: WIN32_ERROR(5)",
                       "[register] WARN: ITfInputProcessorProfiles COM API failed: Register hr=0x80004005",
                       "[register]   Registry written. TIPC will enumerate the TIP after reboot / explorer restart,",
                       "[register]   but enabling via Settings UI is still required for full activation."}));
  EXPECT_EQ(reg.open_handles(), 0u);
}

TEST_F(RegistrationTest, MigrationRemovesTheOldProfileEverywhereAndStaleAssembliesKey) {
  // Seeds an older profile GUID in both hives, its entry in the user's input-method list, and a
  // machine Assemblies key named by the class id. All four must be removed.
  const std::string old_lp = kTip + "\\LanguageProfile\\0x00000804\\{12345678-1234-1234-1234-123456789ABC}";
  const std::string list_value = "0804:" + kClsid + "{12345678-1234-1234-1234-123456789ABC}";
  reg.put_string(Hive::Console, old_lp, "Description", "old");
  reg.put_string(Hive::Machine, old_lp, "Description", "old");
  reg.put_string(Hive::Console, "Control Panel\\International\\User Profile\\zh-Hans-CN", list_value, "1");
  reg.put_string(Hive::Machine, "SOFTWARE\\Microsoft\\CTF\\Assemblies\\" + kClsid, "Default", "x");
  ASSERT_TRUE(do_register_now().ok());
  EXPECT_FALSE(reg.has_key(Hive::Console, old_lp));
  EXPECT_FALSE(reg.has_key(Hive::Machine, old_lp));
  EXPECT_FALSE(reg.has_key(Hive::Machine, "SOFTWARE\\Microsoft\\CTF\\Assemblies\\" + kClsid));
  EXPECT_TRUE(reg.value_names(Hive::Console, "Control Panel\\International\\User Profile\\zh-Hans-CN").empty());
  // The log order shows the user hive is migrated first, subkey then list entry, before the
  // machine subkey.
  const std::vector<std::string> expected_head = {
      "[migrate] removed old profile GUID subkey: " + old_lp,
      "[migrate] removed old InputMethodTips entry: " + list_value,
      "[migrate] removed old profile GUID subkey: " + old_lp,
  };
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected_head);
  EXPECT_EQ(lines[5], "[register] cleaned stale HKLM\\..\\CTF\\Assemblies\\" + kClsid + " key");
}

// Any per-user failure aborts with its own message before the machine hive is touched, and no
// handle is left open.
TEST_F(RegistrationTest, PerUserFailuresEndTheRegistrationWithTheirText) {
  struct Case {
    std::optional<std::uint32_t> hive_error;
    std::string refused_key;
    std::string error;
  };
  // Refusing the last category key shows that a failure at the very end of the user steps still
  // aborts. Its message carries a key-only marker.
  const std::string last_key = write_category_keys().back();
  const std::vector<Case> cases = {
      {1, "", "RegOpenCurrentUser(KEY_WRITE) 失败: WIN32_ERROR(1)"},
      {std::nullopt, kCls + "\\InprocServer32", "RegCreateKeyExW(" + kCls + "\\InprocServer32) 失败: WIN32_ERROR(5)"},
      {std::nullopt, last_key, "RegCreateKeyExW(key-only: " + last_key + ") 失败: WIN32_ERROR(5)"},
  };
  for (const auto& c : cases) {
    // A fresh registry per case keeps one case's refusals from leaking into the next.
    MemoryRegistry fresh;
    fresh.user_hive_error = c.hive_error;
    if (!c.refused_key.empty()) fresh.fail_create.insert(c.refused_key);
    RegistrationHost h{fresh, [](const Guid&, const Guid&, const std::string&) { return Status::success(); },
                       [](const std::string&) {}};
    const auto r = do_register(h, kDll);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fresh.has_key(Hive::Machine, kCls)) << "machine steps must not run";
    EXPECT_EQ(fresh.open_handles(), 0u);
  }
}

TEST_F(RegistrationTest, MachineTipFailureKeepsWhatWasWritten) {
  // The HKLM prefix aims the refusal at the machine copy of the language-profile key. The TIP icon
  // values written before it stay, registration still succeeds, and the warning names the key in
  // shortened form.
  reg.fail_create.insert("HKLM\\" + kLp);
  ASSERT_TRUE(do_register_now().ok());
  EXPECT_EQ(reg.string_at(Hive::Machine, kTip, "IconFile"), kDll);
  EXPECT_EQ(lines[1], "[register] WARN: HKLM TIP tree not written (needs admin): "
                      "RegCreateKeyExW(HKLM TIP\\LanguageProfile\\...) 失败: WIN32_ERROR(5)");
  EXPECT_EQ(reg.open_handles(), 0u);
}

TEST_F(RegistrationTest, PerUserKeysGoToTheConsoleUserElseTheCaller) {
  // With no console user, per-user keys fall back to the caller's own hive.
  reg.console_user_present = false;
  ASSERT_TRUE(do_register_now().ok());
  EXPECT_TRUE(reg.has_key(Hive::Current, kTip));
  EXPECT_FALSE(reg.has_key(Hive::Console, kTip));
}

// ---- unregistration -------------------------------------------------------

TEST_F(RegistrationTest, UnregisterRemovesTreesAndClearsOwnershipWithoutPreviousOwner) {
  // Registers first, then plants an Assemblies entry whose Default is a lower-case GUID text. The
  // test expects that entry reset, so this text is treated as the program's own owner.
  ASSERT_TRUE(do_register_now().ok());
  reg.put_string(Hive::Console, kAsm, "Default", "{a1b2c3d4-e5f6-7890-abcd-ef1234567890}");
  reg.put_string(Hive::Console, kAsm, "Profile", "{7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05}");
  lines.clear();
  const auto s = do_unregister_now();
  ASSERT_TRUE(s.ok()) << s.error();
  // Nothing is reported as kept when every key belongs to this program.
  EXPECT_TRUE(s->kept.empty());
  // With no previous owner recorded, Default and Profile both become the zero GUID and the layout
  // DWORD is written.
  EXPECT_EQ(reg.string_at(Hive::Console, kAsm, "Default"), std::string(kZeroGuidText));
  EXPECT_EQ(reg.string_at(Hive::Console, kAsm, "Profile"), std::string(kZeroGuidText));
  EXPECT_EQ(reg.dword_at(Hive::Console, kAsm, "KeyboardLayout"), 0x08040804u);
  for (Hive h : {Hive::Console, Hive::Machine}) {
    EXPECT_FALSE(reg.has_key(h, kTip));
    EXPECT_FALSE(reg.has_key(h, kCls));
  }
  // Exactly one line is logged, so tree deletions that succeed are silent.
  EXPECT_EQ(lines, std::vector<std::string>{"[unregister] Assemblies layout key cleared (no previous owner)."});
  EXPECT_EQ(reg.open_handles(), 0u);
}

TEST_F(RegistrationTest, UnregisterHandsOwnershipBackToThePreviousInputMethod) {
  // A previous owner recorded under the machine legacy key is written back as Default. Profile
  // keeps its value, and the legacy key is deleted after use.
  reg.put_string(Hive::Console, kAsm, "Default", kClsid);
  reg.put_string(Hive::Console, kAsm, "Profile", "{OLD-PROFILE}");
  reg.put_string(Hive::Machine, "SOFTWARE\\MorvelIME", "AsmPrevDefault", "{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}");
  ASSERT_TRUE(do_unregister_now().ok());
  EXPECT_EQ(reg.string_at(Hive::Console, kAsm, "Default"), "{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}");
  EXPECT_EQ(reg.string_at(Hive::Console, kAsm, "Profile"), "{OLD-PROFILE}");
  EXPECT_EQ(reg.dword_at(Hive::Console, kAsm, "KeyboardLayout"), 0x08040804u);
  EXPECT_FALSE(reg.has_key(Hive::Machine, "SOFTWARE\\MorvelIME"));
  EXPECT_EQ(lines.front(),
            "[unregister] restored Assemblies layout key to previous IME: {81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}");
}

// Another owner is named and left alone; with no owner recorded (no key, or
// an empty Default) there is nothing to hand back and nothing is said, so no
// line shows empty brackets.
TEST_F(RegistrationTest, UnregisterLeavesAnotherOwnerAlone) {
  struct Case {
    std::optional<std::string> owner;
    std::vector<std::string> lines;
  };
  // Each case gives the Default owner, or none, and the exact lines expected.
  const std::vector<Case> cases = {
      {"{81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}",
       {"[unregister] Assemblies layout key owner is not Tarnel ({81D4E9C9-1D3B-41BC-9E6C-4B40BF79E35E}); left "
        "untouched."}},
      {std::nullopt, {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    MemoryRegistry fresh;
    // In the nullopt case no key is planted, and the check further down proves unregistration does
    // not create one.
    if (c.owner) fresh.put_string(Hive::Console, kAsm, "Default", *c.owner);
    std::vector<std::string> out;
    // A null profile callback suffices, because the test expects unregistration to succeed without
    // calling it.
    RegistrationHost h{fresh, nullptr, [&](const std::string& l) { out.push_back(l); }};
    ASSERT_TRUE(do_unregister(h, kDll).ok());
    EXPECT_EQ(out, c.lines) << c.owner.value_or("(no key)");
    EXPECT_EQ(fresh.has_key(Hive::Console, kAsm), c.owner.has_value());
    if (c.owner) {
      EXPECT_EQ(fresh.string_at(Hive::Console, kAsm, "Default"), c.owner);
    }
  }
}

TEST_F(RegistrationTest, UnregisterWithoutAdminWarnsPerMachineTreeAndSucceeds) {
  // Machine tree deletions fail with error 5 and become warnings, one per tree, while the per-user
  // trees are still removed.
  ASSERT_TRUE(do_register_now().ok());
  reg.machine_writable = false;
  lines.clear();
  ASSERT_TRUE(do_unregister_now().ok());
  EXPECT_FALSE(reg.has_key(Hive::Console, kTip));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[unregister] WARN: RegDeleteTreeW(HKLM\\" + kTip + ") 失败: WIN32_ERROR(5)",
                       "[unregister] WARN: RegDeleteTreeW(HKLM\\" + kCls + ") 失败: WIN32_ERROR(5)"}));
  // A failure to open the user hive is returned as the error instead of a warning.
  reg.user_hive_error = 1;
  const auto s = do_unregister_now();
  EXPECT_EQ(s.error(), "RegOpenCurrentUser(KEY_WRITE) 失败: WIN32_ERROR(1)");
}

// ---- another program's class under the same id -----------------------------

const std::string kForeign = R"(C:\Program Files\Other\other_tip.dll)";

// Another program's registration under the class id in one hive: its class
// (an expandable text when asked), its profile and one category key.
void plant_foreign(MemoryRegistry& r, Hive hive, bool expandable = false) {
  // The expandable form stores the path as UTF-16 little-endian bytes, low byte first, with a
  // terminating NUL.
  if (expandable) {
    testing::StoredValue v{reg::kTypeExpandSz, {}};
    for (char16_t c : utf8_to_utf16(kForeign + std::string(1, '\0'))) {
      v.data.push_back(std::uint8_t(c & 0xff));
      v.data.push_back(std::uint8_t(c >> 8));
    }
    r.put(hive, kCls + "\\InprocServer32", "", v);
  } else {
    r.put_string(hive, kCls + "\\InprocServer32", "", kForeign);
  }
  // Besides the server path, a class name, a language profile and a category item are planted, so
  // the tests can check that each one survives.
  r.put_string(hive, kCls, "", "Other IME");
  r.put_string(hive, kLp, "Description", "Other IME");
  r.put_string(hive, kTip + "\\Category\\Item\\" + kClsid + "\\{34745C63-B2F0-4784-8B67-5E12C8701A31}", "x", "1");
}

// Whichever hive names a foreign library, registration fails before any write. The planted values
// stay, nothing is added to them, the other hive stays empty, the profile callback never runs and
// nothing is logged.
TEST_F(RegistrationTest, RegisterRefusesAClassIdRegisteredToAnotherLibraryAndWritesNothing) {
  const std::string inproc = kCls + "\\InprocServer32";
  struct Case {
    const char* what;
    Hive hive;
    bool expandable;
    std::string error;
  };
  const std::string head = "class registered to another DLL, nothing written: ";
  const std::vector<Case> cases = {
      {"per user", Hive::Console, false, head + "HKCU\\" + inproc + " names " + kForeign},
      {"per machine", Hive::Machine, false, head + "HKLM\\" + inproc + " names " + kForeign},
      {"per machine, expandable text", Hive::Machine, true, head + "HKLM\\" + inproc + " names " + kForeign},
  };
  for (const Case& c : cases) {
    MemoryRegistry fresh;
    plant_foreign(fresh, c.hive, c.expandable);
    // The hive opposite the planted one must end with neither class nor TIP keys.
    const Hive other = c.hive == Hive::Machine ? Hive::Console : Hive::Machine;
    std::vector<std::string> out;
    bool profile_called = false;
    RegistrationHost h{fresh,
                       [&](const Guid&, const Guid&, const std::string&) {
                         profile_called = true;
                         return Status::success();
                       },
                       [&](const std::string& l) { out.push_back(l); }};
    const auto r = do_register(h, kDll);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(fresh.string_at(c.hive, kCls, ""), "Other IME") << c.what;
    EXPECT_EQ(fresh.string_at(c.hive, kLp, "Description"), "Other IME") << c.what;
    EXPECT_FALSE(fresh.has_key(c.hive, kLp + "\\IconFile")) << c.what;
    EXPECT_EQ(fresh.value_names(c.hive, kLp), std::vector<std::string>{"Description"}) << c.what;
    EXPECT_FALSE(fresh.has_key(other, kCls)) << c.what;
    EXPECT_FALSE(fresh.has_key(other, kTip)) << c.what;
    EXPECT_FALSE(profile_called) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
    EXPECT_EQ(fresh.open_handles(), 0u) << c.what;
  }
  // Both hives: both keys named.
  MemoryRegistry both;
  // With foreign classes in both hives, the error lists HKCU first, then HKLM, joined by a
  // semicolon. The null profile callback is never reached.
  plant_foreign(both, Hive::Console);
  plant_foreign(both, Hive::Machine);
  RegistrationHost h{both, nullptr, [](const std::string&) {}};
  EXPECT_EQ(do_register(h, kDll).error(),
            head + "HKCU\\" + inproc + " names " + kForeign + "; HKLM\\" + inproc + " names " + kForeign);
}

TEST_F(RegistrationTest, RegisterTakesOverItsOwnClassFromAnyFolder) {
  // Each earlier path names this program's library but differs in folder, case, quotes, slash
  // style or a trailing separator. Registration overwrites it with kDll instead of refusing.
  for (const std::string& earlier :
       {kDll, std::string(R"("c:/program files/tarnelime/TARNEL_IME_TSF.DLL\")"), std::string(R"(D:\old\tarnel_ime_tsf.dll)")}) {
    MemoryRegistry fresh;
    fresh.put_string(Hive::Machine, kCls + "\\InprocServer32", "", earlier);
    RegistrationHost h{fresh, [](const Guid&, const Guid&, const std::string&) { return Status::success(); },
                       [](const std::string&) {}};
    ASSERT_TRUE(do_register(h, kDll).ok()) << earlier;
    EXPECT_EQ(fresh.string_at(Hive::Machine, kCls + "\\InprocServer32", ""), kDll) << earlier;
  }
}

TEST_F(RegistrationTest, UnregisterLeavesAnotherProgramsKeysAndSaysSo) {
  struct Case {
    const char* what;
    Hive foreign;  // where the other program registered
  };
  // For each hive, this program registers first; then another program's class is planted over one
  // hive, so unregistration must sort out mixed ownership.
  for (const Case& c : {Case{"per user", Hive::Console}, Case{"per machine", Hive::Machine}}) {
    MemoryRegistry fresh;
    const Hive ours = c.foreign == Hive::Machine ? Hive::Console : Hive::Machine;
    // This program's keys in the other hive, the other program's here.
    {
      // This host lives only inside the block. The second host below logs into out.
      RegistrationHost h{fresh, [](const Guid&, const Guid&, const std::string&) { return Status::success(); },
                         [](const std::string&) {}};
      ASSERT_TRUE(do_register(h, kDll).ok());
    }
    // Planting overwrites this program's server path in that hive with the foreign one.
    plant_foreign(fresh, c.foreign);
    // The keyboard-layout key names the class id, which this user's class gives to the other program.
    fresh.put_string(Hive::Console, kAsm, "Default", kClsid);
    std::vector<std::string> out;
    RegistrationHost h{fresh, nullptr, [&](const std::string& l) { out.push_back(l); }};
    const auto r = do_unregister(h, kDll);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    const std::string hive = c.foreign == Hive::Machine ? "HKLM" : "HKCU";
    const std::vector<std::string> kept = {hive + "\\" + kTip + ": the class id belongs to another DLL (" + kForeign + ")",
                                           hive + "\\" + kCls + ": the class id belongs to another DLL (" + kForeign + ")"};
    // The Assemblies entry is kept only when the foreign class is in the user hive, since its
    // owner is judged by the user's class. That entry comes first in the list.
    std::vector<std::string> expected_kept = kept;
    if (c.foreign == Hive::Console)
      expected_kept.insert(expected_kept.begin(), "HKCU\\" + kAsm + ": its owner " + kClsid +
                                                      " is the class of another DLL (" + kForeign + ")");
    EXPECT_EQ(r->kept, expected_kept) << c.what;
    // Each kept entry is also logged, behind a "[unregister] left " prefix.
    for (const std::string& k : expected_kept)
      EXPECT_NE(std::find(out.begin(), out.end(), "[unregister] left " + k), out.end()) << c.what << ": " << k;
    // The foreign hive keeps the other program's values, while this program's own hive is cleared
    // completely.
    EXPECT_EQ(fresh.string_at(c.foreign, kCls + "\\InprocServer32", ""), kForeign) << c.what;
    EXPECT_EQ(fresh.string_at(c.foreign, kLp, "Description"), "Other IME") << c.what;
    EXPECT_FALSE(fresh.has_key(ours, kCls)) << c.what;
    EXPECT_FALSE(fresh.has_key(ours, kTip)) << c.what;
    // Handed back only where this user's class is this program's.
    EXPECT_EQ(fresh.string_at(Hive::Console, kAsm, "Default"),
              c.foreign == Hive::Console ? kClsid : std::string(kZeroGuidText))
        << c.what;
    EXPECT_EQ(fresh.open_handles(), 0u) << c.what;
  }
}

TEST(RegistryOwnLibrary, NamesOwnLibrary) {
  const std::string lib = R"(C:\Program Files\TarnelIME\tarnel_ime_tsf.dll)";
  // The cases show that the comparison ignores case, surrounding quotes, slash direction and a
  // trailing separator. An extra suffix or an unexpanded variable is rejected.
  const std::vector<std::pair<std::string, bool>> cases = {
      {lib, true},
      {R"("C:/PROGRAM FILES/TarnelIME/tarnel_ime_tsf.dll")", true},
      {R"(C:\Program Files\TarnelIME\tarnel_ime_tsf.dll\)", true},
      {R"(E:\dev\build\bin\Tarnel_IME_TSF.dll)", true},
      {R"(C:\Program Files\Other\other_tip.dll)", false},
      {R"(C:\Program Files\TarnelIME\tarnel_ime_tsf.dll.bak)", false},
      {R"(%ProgramFiles%\Other\tip.dll)", false},
  };
  for (const auto& [registered, own] : cases) EXPECT_EQ(names_own_library(registered, lib), own) << registered;
  // The shipped library name is accepted from another folder, but my.dll in another folder is not,
  // so a bare file-name match is not the whole rule.
  EXPECT_TRUE(names_own_library(R"(C:\cwd\my.dll)", R"(c:\CWD\my.dll)"));
  EXPECT_FALSE(names_own_library(R"(C:\other\my.dll)", R"(C:\cwd\my.dll)"));
}

// ---- registry helpers -----------------------------------------------------

TEST(RegistryOps, ParseGuid) {
  // Braces, surrounding spaces and an extra closing brace are tolerated, and hex case does not
  // matter, so both texts parse to the same value.
  const auto upper = parse_guid("{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}");
  const auto lower = parse_guid("  a1b2c3d4-e5f6-7890-abcd-ef1234567890}} ");
  ASSERT_TRUE(upper.ok());
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(upper.value(), lower.value());
  EXPECT_EQ(upper.value().data2, 0xE5F6);
  EXPECT_EQ(upper.value().data3, 0x7890);
  EXPECT_EQ(upper.value().data4[0], 0xAB);
  // One hex digit short. The error shows the input, then the digits left after stripping
  // separators, with their count of 31.
  const auto short_guid = parse_guid("{A1B2C3D4-E5F6-7890-ABCD-EF123456789}");
  ASSERT_FALSE(short_guid.ok());
  EXPECT_EQ(short_guid.error(),
            "GUID 长度错: {A1B2C3D4-E5F6-7890-ABCD-EF123456789} → A1B2C3D4E5F67890ABCDEF123456789(31 chars)");
}

TEST(RegistryOps, EntriesValuesAndReaders) {
  MemoryRegistry reg;
  // The user hive is opened for writing and closed before the machine checks, so the handle count
  // ends at zero.
  const KeyOrError hive = reg.open_user_hive(reg::kKeyWrite);
  // A trailing "(Default)" path segment writes the unnamed value of the key above it.
  EXPECT_TRUE(write_reg_entry(reg, hive.key, {"A\\B\\(Default)", std::string("x")}).ok());
  EXPECT_EQ(reg.value_names(Hive::Console, "A\\B"), std::vector<std::string>{""});
  // A path with no backslash sets the value directly on the opened key.
  EXPECT_TRUE(write_reg_entry(reg, hive.key, {"Top", std::uint32_t{7}}).ok());
  EXPECT_EQ(reg.dword_at(Hive::Console, "", "Top"), 7u);
  reg.fail_create.insert("A\\C");
  EXPECT_EQ(write_reg_entry(reg, hive.key, {"A\\C\\(Default)", std::string("x")}).error(),
            "RegCreateKeyExW(A\\C) 失败: WIN32_ERROR(5)");
  // Deleting a value that does not exist counts as success.
  EXPECT_TRUE(delete_reg_value(reg, hive.key, "missing").ok());
  reg.close_key(hive.key);

  reg.machine_writable = false;
  EXPECT_EQ(set_reg_value(reg, reg.machine_root(), "IconFile", "x.dll").error(),
            "RegSetValueExW(IconFile=x.dll) 失败: WIN32_ERROR(5)");
  // The DWORD appears in decimal in the message: 0x08040804 is 134481924.
  EXPECT_EQ(set_reg_dword(reg, reg.machine_root(), "KeyboardLayout", 0x08040804).error(),
            "RegSetValueExW(KeyboardLayout=134481924) 失败: WIN32_ERROR(5)");
  EXPECT_EQ(delete_reg_value(reg, reg.machine_root(), "x").error(), "RegDeleteValueW(x) 失败: WIN32_ERROR(5)");

  // read_user_string returns text only for a plain string value with content. An expandable
  // string, a DWORD, an all-NUL string and a missing key all give nullopt.
  reg.put_string(Hive::Console, "K", "sz", "值");
  reg.put(Hive::Console, "K", "expand", {reg::kTypeExpandSz, {'a', 0, 0, 0}});
  reg.put(Hive::Console, "K", "dword", {reg::kTypeDword, {1, 0, 0, 0}});
  reg.put(Hive::Console, "K", "nuls", {reg::kTypeSz, {0, 0, 0, 0}});
  EXPECT_EQ(read_user_string(reg, "K", "sz"), "值");
  EXPECT_EQ(read_user_string(reg, "K", "expand"), std::nullopt);
  EXPECT_EQ(read_user_string(reg, "K", "dword"), std::nullopt);
  EXPECT_EQ(read_user_string(reg, "K", "nuls"), std::nullopt);
  EXPECT_EQ(read_user_string(reg, "Missing", "sz"), std::nullopt);
  // With nothing stored under the legacy key, the reader returns nullopt rather than an error.
  EXPECT_EQ(read_legacy_string(reg, "AsmPrevDefault"), std::nullopt);
  EXPECT_EQ(reg.open_handles(), 0u);
}

TEST(RegistryOps, TrimTrailingSeparators) {
  // Any run of trailing backslashes and slashes is stripped, down to empty when nothing else
  // remains. A path without one is returned unchanged.
  EXPECT_EQ(trim_trailing_separators(R"(C:\x\tarnel_ime_tsf.dll\/)"), R"(C:\x\tarnel_ime_tsf.dll)");
  EXPECT_EQ(trim_trailing_separators("\\//"), "");
  EXPECT_EQ(trim_trailing_separators(R"(C:\a\b)"), R"(C:\a\b)");
}

}  // namespace
}  // namespace tarnel
