/*
 * Registers and unregisters this module. Each function reads its own file path into a kMaxPath
 * buffer and checks it with module_path_problem. It then passes a registration host and the UTF-8
 * path to do_register or do_unregister, logs the outcome to stderr and maps it to an HRESULT.
 * Registration stops without a usable path, while unregistration goes on with an empty path.
 */
#include "tsf_input_processor/register_exports_win.h"

#include <olectl.h>

#include "common/own_module_win.h"
#include "common/text_format.h"
#include "common/wide_win.h"
#include "register/registry_win.h"
#include "tsf_input_processor/module_path.h"

namespace tarnel {

HRESULT register_server() noexcept {
  wchar_t buffer[kMaxPath];
  const DWORD n = GetModuleFileNameW(own_module(), buffer, kMaxPath);
  // Read straight after the call, before any later call can change the thread's last error.
  const DWORD last_error = GetLastError();
  if (auto problem = module_path_problem(n, last_error)) {
    write_stderr_line("[register_export] DllRegisterServer: " + *problem);
    return E_ACCESSDENIED;
  }
  // On success n leaves out the terminator, so the view covers exactly the path.
  const std::string path = from_wide(std::wstring_view(buffer, n));
  write_stderr_line("[register_export] DllRegisterServer: dll_path=" + path);
  RegistrationHost host = windows_registration_host();
  const Result<std::uint32_t> r = do_register(host, path);
  if (r.ok()) {
    write_stderr_line("[register_export] DllRegisterServer OK (" + std::to_string(r.value()) + " entries)");
    return S_OK;
  }
  write_stderr_line("[register_export] DllRegisterServer FAIL: " + r.error());
  // Another program's class under the same id: no class of ours was registered.
  if (r.error().starts_with(kForeignClassError)) return SELFREG_E_CLASS;
  write_stderr_line("[register_export] 常见原因: 非 admin context。regsvr32 应已自动触发 UAC,");
  write_stderr_line("[register_export] 如失败请用管理员 PowerShell: Start-Process ... -Verb RunAs");
  return E_ACCESSDENIED;
}

HRESULT unregister_server() noexcept {
  write_stderr_line("[register_export] DllUnregisterServer");
  wchar_t buffer[kMaxPath];
  const DWORD n = GetModuleFileNameW(own_module(), buffer, kMaxPath);
  // A failed or truncated read does not stop unregistration; an empty path is passed instead.
  const bool have_path = !module_path_problem(n, GetLastError());
  RegistrationHost host = windows_registration_host();
  const Result<Unregistration> done =
      do_unregister(host, have_path ? from_wide(std::wstring_view(buffer, n)) : std::string());
  if (!done.ok()) {
    write_stderr_line("[register_export] DllUnregisterServer FAIL: " + done.error());
    return E_FAIL;
  }
  if (done->kept.empty()) {
    write_stderr_line("[register_export] DllUnregisterServer OK");
    return S_OK;
  }
  // This library's keys are gone; what stays is another program's.
  write_stderr_line("[register_export] DllUnregisterServer done: " + std::to_string(done->kept.size()) +
                    " key(s) of another DLL left in place");
  // Success with keys left over is reported as S_FALSE, kept apart from the plain S_OK above.
  return S_FALSE;
}

}  // namespace tarnel
