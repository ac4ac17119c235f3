// COM as the service program's console commands use it: the apartment, one
// in-process creation, and the two TSF profile interfaces. The Windows adapter
// makes the real calls; tests script the answers. Results are HRESULTs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "register/registry_ops.h"

namespace tarnel {

namespace hresult {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kFalse = 1;
inline constexpr std::uint32_t kChangedMode = 0x80010106;  // RPC_E_CHANGED_MODE
inline constexpr std::uint32_t kInvalidArg = 0x80070057;   // E_INVALIDARG
inline bool failed(std::uint32_t hr) { return (hr & 0x80000000u) != 0; }
// HRESULT_FROM_WIN32: 0 stays 0.
inline std::uint32_t from_win32(std::uint32_t code) {
  return (code & 0x80000000u) || code == 0 ? code : (code & 0xFFFFu) | 0x80070000u;
}
}  // namespace hresult

inline constexpr std::uint16_t kLangIdZhCn = 0x0804;

// One record of the profile manager's enumeration.
struct ProfileRecord {
  std::uint32_t profile_type = 0;
  std::uint16_t langid = 0;
  Guid clsid;
  Guid profile;
  Guid catid;
  std::uint32_t flags = 0;
};

// Arguments of ITfInputProcessorProfileMgr::RegisterProfile that vary.
struct ProfileRegistration {
  Guid clsid;
  std::uint16_t langid = 0;
  Guid profile;
  std::u16string description;  // counts passed include the terminating NUL
  std::u16string icon_file;
};

class TsfCom {
 public:
  virtual ~TsfCom() = default;

  // CoInitializeEx(apartment-threaded) on the calling thread, and its undoing.
  virtual std::uint32_t initialize() = 0;
  virtual void uninitialize() = 0;

  // CoCreateInstance(clsid, IUnknown, in-process) and release at once.
  virtual std::uint32_t create_inproc(const Guid& clsid) = 0;

  // Creates ITfInputProcessorProfiles / ITfInputProcessorProfileMgr, held until
  // release(); *got tells whether an object came back.
  virtual std::uint32_t create_profiles(bool* got) = 0;
  virtual std::uint32_t create_profile_mgr(bool* got) = 0;

  virtual std::uint32_t activate_language_profile(const Guid& clsid, std::uint16_t langid, const Guid& profile) = 0;
  virtual std::uint32_t register_profile(const ProfileRegistration& r) = 0;
  virtual std::uint32_t activate_profile(std::uint16_t langid, const Guid& clsid, const Guid& profile) = 0;
  // EnumProfiles(langid), the enumerator held until release(); *got as above.
  virtual std::uint32_t enum_profiles(std::uint16_t langid, bool* got) = 0;
  // One Next call with room for max records.
  virtual std::uint32_t next_profiles(std::uint32_t max, std::vector<ProfileRecord>* out) = 0;

  // Releases every object obtained so far.
  virtual void release() = 0;
};

// Runs work inside the apartment: CoInitializeEx, work, release of every
// object, CoUninitialize when this call initialised COM (not after
// RPC_E_CHANGED_MODE). Another failure of CoInitializeEx gives
// "CoInitializeEx 失败: hr=0x...".
Status with_com(TsfCom& com, const std::function<Status()>& work);

// "0x" and the HRESULT as 8 upper-case hexadecimal digits.
std::string hr_hex(std::uint32_t hr);

// A GUID in 8-4-4-4-12 upper-case groups without braces.
std::string guid_text(const Guid& g);

}  // namespace tarnel
