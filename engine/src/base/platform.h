// What the engine needs of the operating system: UTF-8 paths, environment, files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

std::filesystem::path path_from_utf8(std::string_view s);
std::string path_to_utf8(const std::filesystem::path& p);

// The variable's value as UTF-8; absent when unset or not valid text.
std::optional<std::string> get_env_utf8(const char* name);

// The whole file; absent when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& p);

// Same file system location after making both absolute and normal; on Windows
// '/' and '\' are the same separator and letters compare case-insensitively.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether this process can create files in the folder. Each call tries a file
// name of its own (created exclusively, gone again when it returns), so that
// processes probing the same folder at once never meet each other's file or
// its pending deletion.
bool can_create_files_in(const std::filesystem::path& folder);

// Renames a file without ever replacing one that is already at `to`; false
// when `to` exists or the rename fails.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the folder's names (renames, new and removed files) on the disk, so a
// crash after it finds the files under the names they had. Windows keeps a
// folder's names with its files (no such call there).
void sync_folder(const std::filesystem::path& folder);

// An absolute path by the rules of the system: on Windows a drive with a
// separator, or two leading separators (a UNC path, \\?\ and \\.\ paths).
bool is_absolute_path_text(std::string_view text);

// Appends one line to standard error (the engine's log).
void log_line(std::string_view line);

// While it lives, the lines this thread logs are kept in `into` instead of
// written (for a caller that says once what a repeated try said).
class LogCapture {
 public:
  explicit LogCapture(std::string& into);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  std::string* outer_;
};

// Runs the calling thread below the priority of the application's threads.
void lower_this_thread_priority();

// Keeps this library mapped until the process ends, whatever the host
// unloads: a thread of its own may still run its code. Natively the library
// is linked never to be unloaded.
void keep_this_library_loaded();

}  // namespace tarnel
