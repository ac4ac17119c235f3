#include "tsf_input_processor/register_exports_win.h"

#include "common/own_module_win.h"
#include "common/text_format.h"
#include "common/wide_win.h"
#include "register/registry_win.h"
#include "tsf_input_processor/module_path.h"

namespace tarnel {

HRESULT register_server() noexcept {
  wchar_t buffer[kMaxPath];
  const DWORD n = GetModuleFileNameW(own_module(), buffer, kMaxPath);
  const DWORD last_error = GetLastError();
  if (auto problem = module_path_problem(n, last_error)) {
    write_stderr_line("[register_export] DllRegisterServer: " + *problem);
    return E_ACCESSDENIED;
  }
  const std::string path = from_wide(std::wstring_view(buffer, n));
  write_stderr_line("[register_export] DllRegisterServer: dll_path=" + path);
  RegistrationHost host = windows_registration_host();
  const Result<std::uint32_t> r = do_register(host, path);
  if (r.ok()) {
    write_stderr_line("[register_export] DllRegisterServer OK (" + std::to_string(r.value()) + " entries)");
    return S_OK;
  }
  write_stderr_line("[register_export] DllRegisterServer FAIL: " + r.error());
  write_stderr_line("[register_export] 常见原因: 非 admin context。regsvr32 应已自动触发 UAC,");
  write_stderr_line("[register_export] 如失败请用管理员 PowerShell: Start-Process ... -Verb RunAs");
  return E_ACCESSDENIED;
}

HRESULT unregister_server() noexcept {
  write_stderr_line("[register_export] DllUnregisterServer");
  RegistrationHost host = windows_registration_host();
  const Status s = do_unregister(host);
  if (s.ok()) {
    write_stderr_line("[register_export] DllUnregisterServer OK");
    return S_OK;
  }
  write_stderr_line("[register_export] DllUnregisterServer FAIL: " + s.error());
  return E_FAIL;
}

}  // namespace tarnel
