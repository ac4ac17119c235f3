/*
 * Answers the two registration checks against the user hive the Registry provides, opening it
 * read-only for the probe and writable for the switch, and closing it through a KeyHandle on every
 * return. probe_tip_status only tests whether two keys open; set_profile_enabled opens the
 * existing language-profile key and writes one DWORD.
 */
#include "register/tip_status.h"

#include "register/registration.h"

namespace tarnel {
namespace {

// Opens with read access only to test presence and closes at once; any error, not only not-found,
// gives false.
bool key_exists(Registry& reg, RegKey hive, const std::string& path) {
  const KeyOrError k = reg.open_key(hive, path, reg::kKeyRead);
  if (!k.ok()) return false;
  reg.close_key(k.key);
  return true;
}

}  // namespace

Result<TipStatus> probe_tip_status(Registry& reg) {
  const KeyOrError hive = reg.open_user_hive(reg::kKeyRead);
  if (!hive.ok()) return Result<TipStatus>::failure(failed_call("RegOpenCurrentUser(KEY_READ)", hive.error));
  KeyHandle hive_handle(reg, hive.key);
  TipStatus status;
  status.clsid = std::string(kClsidText);
  status.tip_key_exists = key_exists(reg, hive.key, tip_key_path());
  status.clsid_key_exists = key_exists(reg, hive.key, clsid_key_path());
  return Result<TipStatus>::success(std::move(status));
}

Status set_profile_enabled(Registry& reg, std::uint32_t value) {
  const KeyOrError hive = reg.open_user_hive(reg::kKeyWrite);
  if (!hive.ok()) return Status::failure(failed_call("RegOpenCurrentUser(KEY_WRITE)", hive.error));
  KeyHandle hive_handle(reg, hive.key);
  const std::string path = language_profile_key_path();
  // open_key rather than create_key, so a missing key fails with its Win32 code instead of being
  // made.
  const KeyOrError k = reg.open_key(hive.key, path, reg::kKeyWrite);
  if (!k.ok()) return Status::failure(failed_call("RegOpenKeyExW(" + path + ")", k.error));
  KeyHandle key(reg, k.key);
  const std::uint32_t rc = reg.set_dword(key.get(), "Enable", value);
  if (rc != reg::kOk) return Status::failure(failed_call("RegSetValueExW(Enable=" + std::to_string(value) + ")", rc));
  return Status::success();
}

}  // namespace tarnel
