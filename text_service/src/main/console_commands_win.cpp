#include "main/console_commands_win.h"

#include <windows.h>

#include "common/text_format.h"
#include "common/wide_win.h"
#include "register/registry_win.h"

namespace tarnel {
namespace {

// The library beside the running program file.
std::string library_beside_program() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  const auto slash = buffer.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : buffer.substr(0, slash);
  return from_wide(folder + L"\\tarnel_ime_tsf.dll");
}

}  // namespace

int run_register_command(const std::vector<std::string>& operands) {
  const std::string dll = operands.empty() ? library_beside_program() : operands[0];
  write_stdout_line("[register] dll: " + dll);
  write_stdout_line("[register] mode: HKCU + HKLM (per-machine COM/TIP registration)");
  RegistrationHost host = windows_registration_host();
  const Result<std::uint32_t> r = do_register(host, dll);
  const std::string clsid(kClsidText);
  if (r.ok()) {
    write_stdout_line("[register] OK (" + std::to_string(r.value()) + " entries written)");
    write_stdout_line("[register] CLSID: " + clsid);
    write_stdout_line("[register] NOTE: restart explorer.exe (or sign out) for CTF changes to take effect");
    write_stdout_line("[register] Verify: run `tarnel_tsfsvc --status` or `reg query \"HKCU\\SOFTWARE\\Microsoft\\CTF\\TIP\\" +
                      clsid + "\"");
    return 0;
  }
  write_stderr_line("[register] FAIL: " + r.error());
  write_stderr_line("[register] Hint: no admin rights; cannot write HKLM. Try:");
  write_stderr_line("[register]   tarnel_tsfsvc --register-elevated  (UAC prompt)");
  write_stderr_line("[register]   or regsvr32 \"C:\\Program Files\\TarnelIME\\tarnel_ime_tsf.dll\"");
  return 10;
}

int run_unregister_command() {
  write_stdout_line("[unregister] removing HKCU CTF TIP + COM CLSID keys for CLSID=" + std::string(kClsidText));
  RegistrationHost host = windows_registration_host();
  const Status s = do_unregister(host);
  if (s.ok()) {
    write_stdout_line("[unregister] OK");
    return 0;
  }
  write_stderr_line("[unregister] FAIL: " + s.error);
  return 11;
}

}  // namespace tarnel
