/*
 * Runs --version and --about on the real system. The version is looked up in the program's own
 * folder with whole-file reads, and the about result's stdout lines are written before its stderr
 * lines.
 */
#include "main/info_commands_win.h"

#include "common/file_io_win.h"
#include "common/own_module_win.h"
#include "common/text_format.h"
#include "main/version_about.h"

namespace tarnel {

int run_version_command() {
  const VersionInfo info = find_version(own_module_folder(), read_whole_file);
  for (const auto& line : version_lines(info)) write_stdout_line(line);
  return 0;
}

int run_about_command(const std::vector<std::string>& operands) {
  const AboutOutput r = about_command(operands);
  for (const auto& line : r.out) write_stdout_line(line);
  for (const auto& line : r.err) write_stderr_line(line);
  return r.exit_code;
}

}  // namespace tarnel
