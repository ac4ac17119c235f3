// The commands that drive TSF's profile interfaces directly: --register-profile,
// --activate, --activate-mgr and --enum-profiles. Each returns its exit code.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "main/console_out.h"
#include "main/registration_commands.h"
#include "main/tsf_com.h"

namespace tarnel {

// --register-profile [dll_path]: 0, or 26. Without a path, the library beside
// the program (never a folder the installation does not own).
int run_register_profile(TsfCom& com, const ProgramFiles& files, const std::vector<std::string>& operands,
                         const ConsoleOut& console);

// ActivateLanguageProfile through ITfInputProcessorProfiles.
Status activate_profile(TsfCom& com, const Guid& clsid, const Guid& profile);

// --activate: 0, or 23.
int run_activate(TsfCom& com, const ConsoleOut& console);
// --activate-mgr: 0, or 24.
int run_activate_mgr(TsfCom& com, const ConsoleOut& console);
// --enum-profiles: 0, or 25.
int run_enum_profiles(TsfCom& com, const ConsoleOut& console);

// One listing line of --enum-profiles.
std::string profile_line(std::size_t index, const ProfileRecord& r);

}  // namespace tarnel
