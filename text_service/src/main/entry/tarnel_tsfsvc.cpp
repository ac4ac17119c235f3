// Entry point of tarnel_tsfsvc.exe: one command per invocation, chosen by the
// first argument.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "common/wide_win.h"
#include "engine_binding/bridge_exports.h"
#include "engine_binding/engine_binding_win.h"
#include "main/command_line.h"
#include "main/console_commands_win.h"
#include "daemon/daemon_win.h"
#include "ipc/http_service_win.h"
#include "ipc/ipc_stdio_win.h"
#include "main/open_api_commands_win.h"
#include "main/info_commands_win.h"
#include "main/query_test.h"

using namespace tarnel;

namespace {

std::vector<std::string> utf8_arguments() {
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  for (int i = 0; i < argc; ++i) args.push_back(from_wide(argv[i]));
  LocalFree(argv);
  return args;
}

// The C runtime's text mode would turn "\n" into CRLF and stop reading at 0x1A.
void use_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

int run_help() {
  for (const auto& line : help_lines()) write_stdout_line(line);
  return 0;
}

int run_query_test_command(const std::vector<std::string>& operands) {
  static const BridgeFunctions bridge{tarnel_tsf_load_engine, tarnel_tsf_query, tarnel_tsf_smart_sentence,
                                      tarnel_tsf_learn,       tarnel_tsf_free_string, tarnel_tsf_free_engine};
  const ConsoleOut console{write_stdout_line, write_stderr_line};
  return run_query_test(operands, default_ciku_db_path(windows_path_env()), bridge, console,
                        [] { return load_ime_dll().ok(); });
}

int dispatch(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    write_stderr_line(unknown_option_line(std::nullopt));
    write_stderr_line(usage_line());
    return 1;
  }
  const auto command = parse_option(args[1]);
  if (!command) {
    write_stderr_line(unknown_option_line(args[1]));
    write_stderr_line(usage_line());
    return 1;
  }
  const std::vector<std::string> operands(args.begin() + 2, args.end());
  switch (*command) {
    case Command::Version: return run_version_command();
    case Command::About: return run_about_command(operands);
    case Command::Help: return run_help();
    case Command::QueryTest: return run_query_test_command(operands);
    case Command::Daemon: return run_daemon();
    case Command::Ipc: return serve_ipc_stdio();
    case Command::IpcTest: return run_ipc_test();
    case Command::OpenApi: return run_open_api_command(operands);
    case Command::OpenApiConfig: return run_open_api_config_command(operands);
    // Every other command is a registration command: run_registration_command has each.
    default: return run_registration_command(*command, operands).value();
  }
}

}  // namespace

int main() {
  // Libraries loaded by name come from the program's folder and the system
  // folder only, never from the current folder or PATH, which others can fill.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  use_binary_stdio();
  const int code = dispatch(utf8_arguments());
  // The HTTP service's threads use this program's static objects: they end
  // before those are destroyed. Any still running after the wait keep the
  // process from destroying anything: it ends at once.
  const bool threads_ended = stop_open_api();
  std::fflush(stdout);
  std::fflush(stderr);
  if (!threads_ended) ExitProcess(static_cast<UINT>(code));
  return code;
}
