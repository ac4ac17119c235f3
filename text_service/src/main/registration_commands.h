// The console side of registering, checking and switching the text service:
// --register, --register-elevated, --unregister, --enable and --disable. Each
// returns its exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "main/console_out.h"
#include "main/elevation.h"
#include "register/registration.h"

namespace tarnel {

// What these commands need of the machine besides the registration.
struct ProgramFiles {
  // The running program's own path.
  std::function<Result<std::string>()> program_path;
  // The absolute form of a path (against the current folder).
  std::function<Result<std::string>(const std::string&)> full_path;
  // Whether a path names an existing file (not a folder).
  std::function<bool(const std::string&)> is_file;
};

// The absolute path of an existing library file: a relative path would be
// resolved by every host application through its own DLL search.
Result<std::string> checked_library_path(const ProgramFiles& files, const std::string& path);

// --register [dll_path]: 0, or 10 (also when the class id is another library's).
int run_register(RegistrationHost& host, const ProgramFiles& files, const std::vector<std::string>& operands,
                 const ConsoleOut& console);

// --register-elevated: 0, 5 (the elevated copy could not be started) or 10.
int run_register_elevated(RegistrationHost& host, const ProgramFiles& files, Elevation& elevation,
                          const ConsoleOut& console);

// --unregister exits with this when it removed this installation's keys but
// left keys under the class id that belong to another program's library.
inline constexpr int kUnregisterLeftForeignKeys = 14;

// --unregister: 0, 11, or kUnregisterLeftForeignKeys.
int run_unregister(RegistrationHost& host, const ProgramFiles& files, const ConsoleOut& console);

// --enable (0 or 21) and --disable (0 or 22).
int run_set_enabled(Registry& reg, bool enable, const ConsoleOut& console);

}  // namespace tarnel
