/*
 * Connects the Open API commands to the console, the configuration file on disk and the HTTP RPC
 * host. --open-api takes its port from the stored configuration and its operands, installs a
 * console control handler, and runs the service in the foreground until the stop flags are set.
 * --open-api-config works on the Windows configuration store.
 */
#include "main/open_api_commands_win.h"

#include <windows.h>

#include <cstdio>

#include "common/text_format.h"
#include "ipc/http_service_win.h"
#include "ipc/rpc_host_win.h"
#include "main/open_api_commands.h"
#include "open_api/open_api_file_win.h"
#include "open_api/open_api_state.h"

namespace tarnel {
namespace {

const ConsoleOut& console() {
  static const ConsoleOut c{[](const std::string& l) { write_stdout_line(l); },
                            [](const std::string& l) { write_stderr_line(l); }};
  return c;
}

// Every control event stops the foreground service through its accept loop.
BOOL WINAPI open_api_ctrl_c_handler(DWORD) {
  static constexpr char kLine[] = "\n[open-api] Ctrl-C\n";
  // sizeof minus one leaves the terminating nul out of the written bytes.
  std::fwrite(kLine, 1, sizeof kLine - 1, stdout);
  std::fflush(stdout);
  SHUTDOWN_REQUESTED.store(true);
  // Both the process-wide shutdown flag and the Open API stop flag are set, so either loop that
  // checks them ends.
  open_api_state().stop.store(true);
  return TRUE;
}

}  // namespace

int run_open_api_command(const std::vector<std::string>& operands) {
  const auto choice = choose_open_api_port(operands, load_open_api_config(), console());
  // No port means a usage error was already printed; its exit code is returned before any handler
  // is installed or any socket opened.
  if (!choice.port) return choice.exit_code;
  SetConsoleCtrlHandler(open_api_ctrl_c_handler, TRUE);
  return run_open_api_foreground(*choice.port, http_rpc_host());
}

int run_open_api_config_command(const std::vector<std::string>& operands) {
  return run_open_api_config(operands, windows_open_api_store(), console());
}

}  // namespace tarnel
