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

// Writes "[tarnel_tsf] ", `what` and the call's error text as one line on standard error.
void log_com_failure(const std::string& what, HRESULT hr);

}  // namespace tarnel
