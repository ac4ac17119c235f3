/*
 * Starts the program again with administrator rights unless it already has them, then waits for
 * the copy to end. When the launch fails, it prints a manual PowerShell fallback to standard
 * error.
 */
#include "main/elevation.h"

#include "main/tsf_com.h"

namespace tarnel {

ElevationResult register_elevated(Elevation& elevation, const std::string& exe, const std::vector<std::string>& args,
                                  const ConsoleOut& console) {
  if (elevation.is_elevated()) return {ElevationOutcome::AlreadyElevated, std::nullopt};
  std::string params;
  // Joins the args with single blanks and no quoting, so {"--register", "x"} becomes "--register
  // x".
  for (const std::string& a : args) params += (params.empty() ? "" : " ") + a;
  const Elevation::Launch launched = elevation.launch(exe, params);
  if (launched.kind != Elevation::Launch::Kind::Started) {
    if (launched.kind == Elevation::Launch::Kind::NoProcess) {
      console.err("[elevate] ShellExecuteExW runas 未返回进程句柄: admin 进程未启动");
    } else {
      // The Win32 error is converted to an HRESULT for printing.
      console.err("[elevate] ShellExecuteExW runas 失败: hr=" + hr_hex(hresult::from_win32(launched.error)));
      console.err("[elevate] 用户可能点 UAC 框的\"否\",或 ShellExecuteExW 本身不可用");
    }
    console.err("[elevate] 兜底: 手动 admin PowerShell 跑:");
    // The fallback command carries only the first argument.
    console.err("[elevate]   Start-Process " + exe + " -ArgumentList '" + (args.empty() ? "" : args[0]) +
                "' -Verb RunAs");
    return {ElevationOutcome::Failed, std::nullopt};
  }
  console.err("[elevate] UAC launched, new admin process running " + exe);
  // Waits up to kElevatedWaitMs, two minutes; child_exit is none if the copy has not ended by
  // then.
  return {ElevationOutcome::Launched, elevation.wait_launched(kElevatedWaitMs)};
}

}  // namespace tarnel
