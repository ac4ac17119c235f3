// Text of a failed COM call for "[tarnel_tsf] " lines.
#pragma once

#include <windows.h>

#include <string>

namespace tarnel {

// The system's message text, a blank and "(0x8007000E)"; the HRESULT alone when
// the system has no text for it.
std::string com_error_text(HRESULT hr);

// The system's text for a Win32 error code (last error), without trailing line breaks.
std::string system_error_text(DWORD code);

}  // namespace tarnel
