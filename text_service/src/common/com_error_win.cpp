/*
 * Turns Win32 error codes and HRESULTs into readable text for log lines: com_error_text builds on
 * system_error_text, and log_com_failure writes the result to standard error.
 */
#include "common/com_error_win.h"

#include "common/text_format.h"
#include "common/wide_win.h"

namespace tarnel {

std::string system_error_text(DWORD code) {
  wchar_t* buf = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates buf itself, hence passing buf's
  // address cast as the buffer; LocalFree releases it below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n != 0 && buf) text = from_wide(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string com_error_text(HRESULT hr) {
  const std::string code = "0x" + hex8(static_cast<std::uint32_t>(hr));
  const std::string msg = system_error_text(static_cast<DWORD>(hr));
  if (msg.empty()) return code;
  return msg + " (" + code + ")";
}

void log_com_failure(const std::string& what, HRESULT hr) {
  write_stderr_line("[tarnel_tsf] " + what + com_error_text(hr));
}

}  // namespace tarnel
