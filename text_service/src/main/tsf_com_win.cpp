/*
 * Implements TsfCom with real COM calls on one process-wide object from windows_tsf_com. The
 * profile calls use interface pointers stored by earlier calls: activate_language_profile needs
 * create_profiles; register_profile, activate_profile and enum_profiles need create_profile_mgr;
 * next_profiles needs enum_profiles; release drops all three. Each HRESULT passes through
 * drop_error_info and is returned as its unsigned bit pattern.
 */
#include "main/tsf_com_win.h"

#include <windows.h>
#include <msctf.h>
#include <oleauto.h>

#include "common/com_ptr_win.h"
#include "register/guid_win.h"

namespace tarnel {
namespace {

// Keeps the bit pattern, so failure codes keep the high bit that hresult::failed tests.
std::uint32_t code(HRESULT hr) { return static_cast<std::uint32_t>(hr); }

// After a failed COM call: fetch and drop the thread's error object.
HRESULT drop_error_info(HRESULT hr) {
  // GetErrorInfo hands over and clears the thread's error object; releasing it keeps a stale one
  // from being seen after a later call.
  if (FAILED(hr)) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
  }
  return hr;
}

class WindowsTsfCom final : public TsfCom {
 public:
  std::uint32_t initialize() override { return code(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
  void uninitialize() override { CoUninitialize(); }

  std::uint32_t create_inproc(const Guid& clsid) override {
    ComPtr<IUnknown> object;
    const GUID id = to_win_guid(clsid);
    return code(drop_error_info(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void())));
  }

  std::uint32_t create_profiles(bool* got) override {
    const HRESULT hr = CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITfInputProcessorProfiles, profiles_.put_void());
    *got = static_cast<bool>(profiles_);
    return code(drop_error_info(hr));
  }
  std::uint32_t create_profile_mgr(bool* got) override {
    const HRESULT hr = CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITfInputProcessorProfileMgr, mgr_.put_void());
    *got = static_cast<bool>(mgr_);
    return code(drop_error_info(hr));
  }

  std::uint32_t activate_language_profile(const Guid& clsid, std::uint16_t langid, const Guid& profile) override {
    // profiles_ must have been set by a successful create_profiles first.
    return code(drop_error_info(profiles_->ActivateLanguageProfile(to_win_guid(clsid), langid, to_win_guid(profile))));
  }

  // The fixed arguments: icon index 0, no substitute keyboard layout, no preferred layout, enabled
  // by default, no flags.
  std::uint32_t register_profile(const ProfileRegistration& r) override {
    // Each UTF-16 unit is copied into a wchar_t, which on Windows is also 16 bits wide.
    const std::wstring desc(r.description.begin(), r.description.end());
    const std::wstring icon(r.icon_file.begin(), r.icon_file.end());
    // Counts include the terminating NUL.
    return code(drop_error_info(mgr_->RegisterProfile(
        to_win_guid(r.clsid), r.langid, to_win_guid(r.profile), desc.c_str(), static_cast<ULONG>(desc.size() + 1),
        icon.c_str(), static_cast<ULONG>(icon.size() + 1), 0, nullptr, 0, TRUE, 0)));
  }

  std::uint32_t activate_profile(std::uint16_t langid, const Guid& clsid, const Guid& profile) override {
    return code(drop_error_info(mgr_->ActivateProfile(TF_PROFILETYPE_INPUTPROCESSOR, langid, to_win_guid(clsid),
                                                      to_win_guid(profile), nullptr, 0)));
  }

  std::uint32_t enum_profiles(std::uint16_t langid, bool* got) override {
    const HRESULT hr = mgr_->EnumProfiles(langid, enumerator_.put());
    *got = static_cast<bool>(enumerator_);
    return code(drop_error_info(hr));
  }

  std::uint32_t next_profiles(std::uint32_t max, std::vector<ProfileRecord>* out) override {
    std::vector<TF_INPUTPROCESSORPROFILE> room(max);
    ULONG fetched = 0;
    const HRESULT hr = enumerator_->Next(max, room.data(), &fetched);
    if (FAILED(hr)) return code(drop_error_info(hr));
    // Bounded by max as well, so a fetched count larger than the room is never read past.
    for (ULONG i = 0; i < fetched && i < max; ++i) {
      const TF_INPUTPROCESSORPROFILE& p = room[i];
      out->push_back({p.dwProfileType, p.langid, from_win_guid(p.clsid), from_win_guid(p.guidProfile),
                      from_win_guid(p.catid), p.dwFlags});
    }
    // S_FALSE, which Next gives when fewer than max records came back, is passed on so the caller
    // can see the end of the enumeration.
    return code(hr);
  }

  void release() override {
    enumerator_.reset();
    mgr_.reset();
    profiles_.reset();
  }

 private:
  ComPtr<ITfInputProcessorProfiles> profiles_;
  ComPtr<ITfInputProcessorProfileMgr> mgr_;
  ComPtr<IEnumTfInputProcessorProfiles> enumerator_;
};

}  // namespace

TsfCom& windows_tsf_com() {
  // A function-local static built on first call; the same object, with its held pointers, serves
  // every call.
  static WindowsTsfCom com;
  return com;
}

}  // namespace tarnel
