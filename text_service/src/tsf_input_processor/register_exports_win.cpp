#include "tsf_input_processor/register_exports_win.h"

#include "common/text_format.h"

namespace tarnel {

HRESULT register_server() noexcept {
  write_stderr_line("[register_export] DllRegisterServer: not available in this build");
  return E_ACCESSDENIED;
}

HRESULT unregister_server() noexcept {
  write_stderr_line("[register_export] DllUnregisterServer");
  return E_FAIL;
}

}  // namespace tarnel
