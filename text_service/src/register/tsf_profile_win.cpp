/*
 * Registers the text service's class with TSF's input processor profiles object, adds one language
 * profile whose icon file is the DLL path, and enables it. Each step stops at the first failure
 * with a Status naming the call and its HRESULT, and COM is initialized through a ComApartment
 * object for the call.
 */
#include "register/tsf_profile_win.h"

#include <windows.h>
#include <msctf.h>

#include "common/com_apartment_win.h"
#include "common/com_ptr_win.h"
#include "common/text_format.h"
#include "common/wide_win.h"
#include "register/guid_win.h"
#include "register/registration.h"

namespace tarnel {
namespace {

std::string hr8(HRESULT hr) { return "hr=0x" + hex8(static_cast<std::uint32_t>(hr)); }

}  // namespace

Status register_tsf_profile(const Guid& clsid_in, const Guid& profile_in, const std::string& dll_path) {
  const GUID clsid = to_win_guid(clsid_in);
  const GUID profile = to_win_guid(profile_in);
  ComApartment com;
  // RPC_E_CHANGED_MODE means COM was already initialized on this thread in another mode; COM is
  // still usable, so only other failures stop here.
  if (FAILED(com.result()) && com.result() != RPC_E_CHANGED_MODE)
    return Status::failure("CoInitializeEx 失败: " + hr8(com.result()));

  ComPtr<ITfInputProcessorProfiles> profiles;
  HRESULT hr = CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITfInputProcessorProfiles, profiles.put_void());
  // A success code with a null pointer is reported as hr=0x00000000.
  if (FAILED(hr) || !profiles)
    return Status::failure("CoCreateInstance(CLSID_TF_InputProcessorProfiles) 失败: " + hr8(FAILED(hr) ? hr : 0));
  if (FAILED(hr = profiles->Register(clsid))) return Status::failure("Register " + hr8(hr));
  const std::wstring name = to_wide(kDisplayName);
  const std::wstring icon = to_wide(dll_path);
  // Exact lengths: some implementations crash on -1.
  hr = profiles->AddLanguageProfile(clsid, 0x0804, profile, name.c_str(), static_cast<ULONG>(name.size()),
                                    icon.c_str(), static_cast<ULONG>(icon.size()), 0);
  if (FAILED(hr)) return Status::failure("AddLanguageProfile " + hr8(hr));
  hr = profiles->EnableLanguageProfile(clsid, 0x0804, profile, TRUE);
  if (FAILED(hr)) return Status::failure("EnableLanguageProfile " + hr8(hr));
  return Status::success();
}

}  // namespace tarnel
