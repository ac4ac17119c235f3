/*
 * Connects the registration-side console commands to the real Windows adapters and dispatches one
 * Command to its runner. These adapters are the registration host, registry, TSF COM, elevation,
 * and three file helpers. All lines go through one shared ConsoleOut to standard output or
 * standard error. A command outside this set comes back as none.
 */
#include "main/console_commands_win.h"

#include <windows.h>

#include "common/own_module_win.h"
#include "common/text_format.h"
#include "common/wide_win.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/library_paths.h"
#include "main/elevation_win.h"
#include "main/method_switch.h"
#include "main/profile_commands.h"
#include "main/registration_commands.h"
#include "main/status_report.h"
#include "main/tsf_com_win.h"
#include "register/registry_ops.h"
#include "register/registry_win.h"

namespace tarnel {
namespace {

const ConsoleOut kConsole{[](const std::string& l) { write_stdout_line(l); },
                          [](const std::string& l) { write_stderr_line(l); }};

Result<std::string> own_program_path() {
  std::string path = own_module_path();
  // An empty module path counts as failure and is reported with the thread's last error.
  if (path.empty()) return Result<std::string>::failure(failed_call("GetModuleFileNameW", GetLastError()));
  return Result<std::string>::success(std::move(path));
}

Result<std::string> full_path(const std::string& path) {
  const std::wstring wide = to_wide(path);
  // The first call, with size 0, returns the buffer length needed including the terminator. The
  // second call fills the buffer.
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return Result<std::string>::failure(failed_call("GetFullPathNameW(" + path + ")", GetLastError()));
  std::wstring out(need, L'\0');
  const DWORD n = GetFullPathNameW(wide.c_str(), need, out.data(), nullptr);
  // n >= need means the buffer was too small, which is treated as failure. Otherwise n excludes
  // the terminator, so the resize below drops it.
  if (n == 0 || n >= need)
    return Result<std::string>::failure(failed_call("GetFullPathNameW(" + path + ")", GetLastError()));
  out.resize(n);
  return Result<std::string>::success(from_wide(out));
}

bool is_file(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
  // Returns false when the attributes cannot be read, such as for a missing path, or when the path
  // is a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

const ProgramFiles kFiles{own_program_path, full_path, is_file};

}  // namespace

std::optional<int> run_registration_command(Command command, const std::vector<std::string>& operands) {
  // The adapters are fetched on every call, whichever command runs.
  RegistrationHost host = windows_registration_host();
  Registry& reg = windows_registry();
  TsfCom& com = windows_tsf_com();
  switch (command) {
    case Command::Register: return run_register(host, kFiles, operands, kConsole);
    case Command::RegisterElevated: return run_register_elevated(host, kFiles, windows_elevation(), kConsole);
    case Command::RegisterStatus: return run_register_status(reg, com, library_beside_program(own_module_path()), kConsole);
    case Command::Unregister: return run_unregister(host, kFiles, kConsole);
    case Command::Enable: return run_set_enabled(reg, true, kConsole);
    case Command::Disable: return run_set_enabled(reg, false, kConsole);
    case Command::Status:
    {
      const PathEnv env = windows_path_env();
      return print_status(reg, active_method(), GetCurrentProcessId(), kConsole, default_ciku_db_path(env),
                          library_beside_program(own_module_path()));
    }
    case Command::Method: return run_method(operands, kConsole);
    case Command::RegisterProfile: return run_register_profile(com, kFiles, operands, kConsole);
    case Command::Activate: return run_activate(com, kConsole);
    case Command::ActivateMgr: return run_activate_mgr(com, kConsole);
    case Command::EnumProfiles: return run_enum_profiles(com, kConsole);
    // Commands such as Version, Help, Daemon and Ipc land here.
    default: return std::nullopt;
  }
}

}  // namespace tarnel
