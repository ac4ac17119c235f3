// The service program's command table, usage and help texts, and default paths.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_binding/library_paths.h"

namespace tarnel {

enum class Command {
  Version, About, Help, QueryTest, Register, RegisterElevated, RegisterStatus, RegisterProfile,
  Unregister, Enable, Disable, Activate, ActivateMgr, EnumProfiles, Status, Method, Daemon, Ipc,
  IpcTest, OpenApi, OpenApiConfig,
};

// The command named by an option, compared exactly; none for anything else.
std::optional<Command> parse_option(std::string_view option);

// The option text of a command ("--query-test").
std::string_view option_name(Command c);

const std::string& usage_line();
const std::vector<std::string>& help_lines();

// "未知参数: None" when no option was given, else "未知参数: Some(\"...\")" with
// the option in its debug-quoted form.
std::string unknown_option_line(const std::optional<std::string>& option);

// The program path with every "tarnel_tsfsvc.exe" replaced by "tarnel_ime_tsf.dll".
std::string default_tsf_dll_path(std::string program_path);

}  // namespace tarnel
