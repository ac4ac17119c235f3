// Running the program again with administrator rights, so that the
// registration can write its machine-wide keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/console_out.h"

namespace tarnel {

// The calls the elevation needs of the system; the Windows adapter uses the
// process token and ShellExecuteExW("runas"), tests script the answers.
class Elevation {
 public:
  virtual ~Elevation() = default;
  // Whether the process token is elevated; false when that cannot be told.
  virtual bool is_elevated() = 0;
  // What launch did: started a copy to wait for; failed, with the thread's
  // last error (which may be 0); or reported success without a process to
  // wait for, which starts nothing that can be told.
  struct Launch {
    enum class Kind { Started, Failed, NoProcess } kind = Kind::Started;
    std::uint32_t error = 0;
  };
  // Starts path with params elevated and hidden.
  virtual Launch launch(const std::string& path, const std::string& params) = 0;
  // Waits for the copy started by launch and closes its handle: its exit code,
  // none when it did not end within timeout_ms.
  virtual std::optional<std::uint32_t> wait_launched(std::uint32_t timeout_ms) = 0;
};

enum class ElevationOutcome { AlreadyElevated, Launched, Failed };

struct ElevationResult {
  ElevationOutcome outcome = ElevationOutcome::Failed;
  std::optional<std::uint32_t> child_exit;  // Launched: the copy's exit code, none on time-out
};

// Time the elevated copy gets to finish its work.
inline constexpr std::uint32_t kElevatedWaitMs = 120000;

// Returns AlreadyElevated without starting anything, else starts exe elevated
// with args joined by blanks, writes its "[elevate] " lines to standard error
// and waits for the copy to end.
ElevationResult register_elevated(Elevation& elevation, const std::string& exe, const std::vector<std::string>& args,
                                  const ConsoleOut& console);

}  // namespace tarnel
