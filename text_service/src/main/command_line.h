// The service program's command table, usage and help texts, and default paths.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// "tarnel_ime_tsf.dll" in the folder of the program path (the current folder
// "." when the path has no folder).
std::string library_beside_program(std::string_view program_path);

// Reads an environment variable: its value when set and valid Unicode.
using EnvReader = std::function<std::optional<std::string>(const char* name)>;

// TARNEL_CIKU_DB (even empty), else LOCALAPPDATA\Tarnel\Browser\models\ciku.db,
// else the relative development path. Nothing is tested for existence.
std::string default_ciku_db_path(const EnvReader& env);

// The same search with the absolute last resort of the engine self-test.
std::string query_test_db_path(const EnvReader& env);

}  // namespace tarnel
