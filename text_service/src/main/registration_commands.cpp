/*
 * Implements the registry-side commands: register, register through an elevated copy of the
 * program, unregister, and enable or disable the profile. A library path comes from the operand or
 * from the library beside the program, and is made full and checked to exist before anything is
 * written. Each failure prints a FAIL line, often with a hint, and returns a command-specific exit
 * code. The elevated path relaunches this program with --register and relies on the child's exit
 * code; when already elevated, it registers in-process.
 */
#include "main/registration_commands.h"

#include "main/command_line.h"
#include "register/tip_status.h"

namespace tarnel {
namespace {

// The CLSID text as a std::string, built once so the messages can join it with +.
const std::string kClsid(kClsidText);

}  // namespace

// The path is first made full by the ProgramFiles host and must then name an existing file. A
// full_path failure is returned unchanged; otherwise the error names the full path.
Result<std::string> checked_library_path(const ProgramFiles& files, const std::string& path) {
  Result<std::string> full = files.full_path(path);
  if (!full.ok()) return full;
  if (!files.is_file(full.value())) return Result<std::string>::failure("找不到库文件: " + full.value());
  return full;
}

int run_register(RegistrationHost& host, const ProgramFiles& files, const std::vector<std::string>& operands,
                 const ConsoleOut& console) {
  // An explicit operand takes precedence. Otherwise the library beside this program is used, and
  // both go through the same existence check.
  std::string given;
  if (!operands.empty()) {
    given = operands[0];
  } else {
    const Result<std::string> program = files.program_path();
    if (!program.ok()) {
      console.err("[register] FAIL: " + program.error());
      return 10;
    }
    given = library_beside_program(program.value());
  }
  const Result<std::string> dll = checked_library_path(files, given);
  if (!dll.ok()) {
    console.err("[register] FAIL: " + dll.error());
    return 10;
  }
  console.out("[register] dll: " + dll.value());
  console.out("[register] mode: HKCU + HKLM (per-machine COM/TIP registration)");
  const Result<std::uint32_t> r = do_register(host, dll.value());
  if (r.ok()) {
    console.out("[register] OK (" + std::to_string(r.value()) + " entries written)");
    console.out("[register] CLSID: " + kClsid);
    console.out("[register] NOTE: restart explorer.exe (or sign out) for CTF changes to take effect");
    console.out("[register] Verify: run `tarnel_tsfsvc --status` or `reg query \"HKCU\\SOFTWARE\\Microsoft\\CTF\\TIP\\" +
                kClsid + "\"");
    return 0;
  }
  console.err("[register] FAIL: " + r.error());
  // Only messages starting with kForeignClassError get this hint. Every other failure is reported
  // as missing admin rights.
  if (r.error().starts_with(kForeignClassError)) {
    // Rights would not help here: another program's registration is in the way.
    console.err("[register] Hint: another program is registered under CLSID " + kClsid +
                "; Tarnel was not registered and that program's keys were left as they were.");
    return 10;
  }
  console.err("[register] Hint: no admin rights; cannot write HKLM. Try:");
  console.err("[register]   tarnel_tsfsvc --register-elevated  (UAC prompt)");
  console.err("[register]   or regsvr32 \"C:\\Program Files\\TarnelIME\\tarnel_ime_tsf.dll\"");
  return 10;
}

int run_register_elevated(RegistrationHost& host, const ProgramFiles& files, Elevation& elevation,
                          const ConsoleOut& console) {
  const Result<std::string> program = files.program_path();
  if (!program.ok()) {
    console.err("[register-elevated] FAIL: " + program.error());
    return 10;
  }
  // The child runs this same program with --register. Its exit code is the only report of what it
  // wrote.
  const ElevationResult r = register_elevated(elevation, program.value(), {"--register"}, console);
  switch (r.outcome) {
    case ElevationOutcome::Failed:
      console.err("[register-elevated] UAC 失败");
      console.err("[register-elevated] 兜底: 手动 admin PowerShell:");
      console.err("[register-elevated]   Start-Process " + program.value() + " -ArgumentList '--register' -Verb RunAs");
      return 5;
    case ElevationOutcome::Launched:
      console.out("[register-elevated] UAC launched — 等用户在弹框点\"是\"");
      // No exit code means the child was not seen to finish within kElevatedWaitMs, so the result
      // is unknown. The seconds shown use integer division, so 1500 ms prints as 1s.
      if (!r.child_exit) {
        console.err("[register-elevated] FAIL: admin 进程 " + std::to_string(kElevatedWaitMs / 1000) +
                    "s 内未结束,注册结果未知");
        return 10;
      }
      if (*r.child_exit != 0) {
        console.err("[register-elevated] FAIL: admin 进程的 --register 失败 (退出码 " + std::to_string(*r.child_exit) +
                    ")");
        return 10;
      }
      console.out("[register-elevated] admin 进程已写完注册表并退出 (退出码 0)。");
      console.out("[register-elevated] 验证: 跑 `tarnel_tsfsvc --register-status`");
      return 0;
    // Already elevated falls out of the switch and registers below without a prompt. That path
    // always uses the library beside the program and never an operand.
    case ElevationOutcome::AlreadyElevated:
      break;
  }
  console.out("[register-elevated] 已是 admin,直接跑 do_register");
  Result<std::string> dll = checked_library_path(files, library_beside_program(program.value()));
  // A missing library goes down the same failure path as a failed write, with exit code 10.
  Result<std::uint32_t> written =
      dll.ok() ? do_register(host, dll.value()) : Result<std::uint32_t>::failure(dll.error());
  if (!written.ok()) {
    console.err("[register-elevated] FAIL: " + written.error());
    return 10;
  }
  console.out("[register-elevated] OK (" + std::to_string(written.value()) + " entries)");
  return 0;
}

int run_unregister(RegistrationHost& host, const ProgramFiles& files, const ConsoleOut& console) {
  console.out("[unregister] removing HKCU CTF TIP + COM CLSID keys for CLSID=" + kClsid);
  // This installation's library; without the program's path only the
  // library's own file name marks a key as this program's.
  const Result<std::string> program = files.program_path();
  const Result<Unregistration> done = do_unregister(host, program.ok() ? library_beside_program(program.value()) : "");
  if (!done.ok()) {
    console.err("[unregister] FAIL: " + done.error());
    return 11;
  }
  // kept lists keys left in place because they belong to another library. Any such key turns
  // success into kUnregisterLeftForeignKeys instead of 0.
  if (done->kept.empty()) {
    console.out("[unregister] OK");
    return 0;
  }
  console.out("[unregister] DONE: this installation's keys removed; " + std::to_string(done->kept.size()) +
              " key(s) of another DLL left in place (the \"[unregister] left\" lines)");
  return kUnregisterLeftForeignKeys;
}

int run_set_enabled(Registry& reg, bool enable, const ConsoleOut& console) {
  const std::string tag = enable ? "[enable]" : "[disable]";
  const Status s = set_profile_enabled(reg, enable ? 1 : 0);
  if (!s.ok()) {
    console.err(tag + " FAIL: " + s.error());
    // Enable and disable fail with separate exit codes, 21 and 22.
    return enable ? 21 : 22;
  }
  console.out(tag + (enable ? " OK (Enable=1)" : " OK (Enable=0)"));
  return 0;
}

}  // namespace tarnel
