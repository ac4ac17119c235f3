// The registration probe and the language profile's Enable switch against the
// in-memory registry.
#include "register/tip_status.h"

#include <gtest/gtest.h>

#include "memory_registry.h"
#include "register/registration.h"

namespace tarnel {
namespace {

using testing::MemoryRegistry;
using Hive = MemoryRegistry::Hive;

// The language-profile key under the registered class id; set_profile_enabled writes its Enable
// value and must find the key already there.
const std::string kLp =
    R"(SOFTWARE\Microsoft\CTF\TIP\{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}\LanguageProfile\0x00000804\{7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05})";

// Runs do_register against reg, with a profile callback that always succeeds and a string callback
// that does nothing.
void register_in(MemoryRegistry& reg) {
  RegistrationHost host{reg, [](const Guid&, const Guid&, const std::string&) { return Status::success(); },
                        [](const std::string&) {}};
  ASSERT_TRUE(do_register(host, R"(C:\x\tarnel_ime_tsf.dll)").ok());
}

TEST(TipStatus, NeverRegisteredProbesAbsentAndCannotBeEnabled) {
  MemoryRegistry reg;
  const auto status = probe_tip_status(reg);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->clsid, "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}");
  EXPECT_FALSE(status->tip_key_exists);
  EXPECT_FALSE(status->clsid_key_exists);

  // Without registration the profile key is missing, so the open fails with status 2 and nothing
  // is created; open_handles at 0 shows every opened handle was closed.
  const Status enable = set_profile_enabled(reg, 1);
  EXPECT_EQ(enable.error(), "RegOpenKeyExW(" + kLp + ") 失败: WIN32_ERROR(2)");
  EXPECT_FALSE(reg.has_key(Hive::Console, kLp)) << "the switch never creates the key";
  EXPECT_EQ(reg.open_handles(), 0u);
}

TEST(TipStatus, AfterRegistrationBothKeysExistAndTheSwitchFlipsTheDword) {
  MemoryRegistry reg;
  register_in(reg);
  const auto status = probe_tip_status(reg);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->tip_key_exists);
  EXPECT_TRUE(status->clsid_key_exists);

  // Registration leaves Enable at 1, as the refusing case below also shows; writing 0 and then 1
  // overwrites it in place each time.
  ASSERT_TRUE(set_profile_enabled(reg, 0).ok());
  EXPECT_EQ(reg.dword_at(Hive::Console, kLp, "Enable"), 0u);
  ASSERT_TRUE(set_profile_enabled(reg, 1).ok());
  EXPECT_EQ(reg.dword_at(Hive::Console, kLp, "Enable"), 1u);
  EXPECT_TRUE(probe_tip_status(reg)->tip_key_exists) << "both keys stay in place";
  EXPECT_EQ(reg.open_handles(), 0u);
}

// Only the console user's hive is probed, each key on its own: a TIP key there and the class key
// only in the current hive reports one present and one absent.
TEST(TipStatus, EachKeyIsProbedOnItsOwnInTheConsoleUsersHive) {
  MemoryRegistry reg;
  reg.put_string(Hive::Console, tip_key_path(), "Description", "x");
  reg.put_string(Hive::Current, clsid_key_path(), "", "x");  // the caller's own hive is not looked at
  const auto status = probe_tip_status(reg);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->tip_key_exists);
  EXPECT_FALSE(status->clsid_key_exists);
}

// user_hive_error makes opening the user hive fail, and the message names the access asked for:
// KEY_READ for the probe, KEY_WRITE for the switch. An entry "key\value" in fail_set makes that
// write fail, leaving the old value and no open handle.
TEST(TipStatus, FailuresNameTheCallAndTheStatus) {
  MemoryRegistry reg;
  reg.user_hive_error = 5;
  EXPECT_EQ(probe_tip_status(reg).error(), "RegOpenCurrentUser(KEY_READ) 失败: WIN32_ERROR(5)");
  EXPECT_EQ(set_profile_enabled(reg, 0).error(), "RegOpenCurrentUser(KEY_WRITE) 失败: WIN32_ERROR(5)");

  MemoryRegistry refusing;
  register_in(refusing);
  refusing.fail_set.insert(kLp + "\\Enable");
  EXPECT_EQ(set_profile_enabled(refusing, 0).error(), "RegSetValueExW(Enable=0) 失败: WIN32_ERROR(5)");
  EXPECT_EQ(refusing.dword_at(Hive::Console, kLp, "Enable"), 1u);
  EXPECT_EQ(refusing.open_handles(), 0u);
}

}  // namespace
}  // namespace tarnel
