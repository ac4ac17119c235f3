// Bodies of DllRegisterServer and DllUnregisterServer.
#pragma once

#include <windows.h>

namespace tarnel {

// Registers this module's file; S_OK or E_ACCESSDENIED.
HRESULT register_server() noexcept;
// S_OK or E_FAIL.
HRESULT unregister_server() noexcept;

}  // namespace tarnel
