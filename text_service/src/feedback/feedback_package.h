// What a feedback package holds and where it goes: the entries of the
// archive, the stamp and names, and the PowerShell fallback's command.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/windows_path.h"
#include "feedback/zip_writer.h"

namespace tarnel {

inline constexpr std::uint64_t kFeedbackLogTailBytes = 524288;
inline constexpr const char* kFeedbackDescription = "(no description - pack via IME menu)";

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// "20260102-030405".
std::string feedback_stamp(const LocalTime& t);

// "TarnelIME-feedback-<stamp>.zip", and "-2", "-3" ... before ".zip" for later
// attempts (attempt 1 is the plain name).
std::string feedback_archive_name(const std::string& stamp, int attempt);

// The lines of system_info.txt, each ended by a line feed. The computer's name
// is left out: the package promises anonymised facts.
std::string system_info_text(const std::string& stamp, std::uint32_t cpu_count);

// Both name the debug log's path (empty when it is unknown).
std::string repo_meta_json(const std::string& log_path);
std::string feedback_settings_json(const std::string& log_path);

// The entries in archive order; the log entry only when the log was read.
std::vector<ZipEntry> feedback_entries(const std::string& system_info, const std::string& log_path,
                                       const std::optional<std::string>& log_tail);

// The path as the package and its log lines show it: a leading local
// application-data or user-profile folder (compared without regard to ASCII
// case, ending at a separator) becomes %LOCALAPPDATA% or %USERPROFILE%, so the
// account name stays out of the package; any other path is unchanged.
std::string path_without_account(std::string_view path, const std::optional<std::string>& local_app_data,
                                 const std::optional<std::string>& user_profile);

// What the user is told once the package is written: where it is.
std::string feedback_saved_message(const std::string& archive);

// USERPROFILE\Desktop when that folder exists, else the temporary folder (its
// Desktop subfolder when USERPROFILE is unset and that exists).
std::string feedback_desktop_dir(const std::optional<std::string>& user_profile, const std::string& temp_dir,
                                 const std::function<bool(const std::string&)>& is_dir);

// A text inside PowerShell single quotes: every quote character PowerShell
// takes for a single quote is doubled.
std::string powershell_single_quoted(std::string_view text);

// The fallback's command: every file of the work folder into the archive,
// both paths taken literally (no wildcards).
std::string compress_archive_command(const std::string& work_dir, const std::string& archive);

// One argument of a Windows command line, quoted so that the program's
// argument parser gives back exactly the text.
std::string quote_command_line_argument(std::string_view arg);

// The entry name as a relative Windows path ("logs/x" -> "logs\x").
std::string entry_relative_path(const std::string& name);

}  // namespace tarnel
