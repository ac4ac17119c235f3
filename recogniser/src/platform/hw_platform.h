// What the recogniser needs of the operating system, as UTF-8 text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarnel::hw::platform {

// The files of the recogniser's log folder.
inline constexpr const char* kLogFile = "tarnel_hw_log.txt";  // recogniser log, appended line by line

// The fixed files of this platform.
extern const char* const kRuntimeFile;  // ONNX Runtime library file name in the model folder
extern const char kPathSeparator;

// The named file in the log folder, the folder created when missing; none when
// there is no such folder. The folder belongs to the user the program runs as
// and no other user can write it: on Windows Tarnel\logs in the local
// application data, elsewhere tarnel/logs in $XDG_STATE_HOME (else
// ~/.local/state).
std::optional<std::string> log_file(const char* name);

// Value of an environment variable when present and valid Unicode.
std::optional<std::string> env_value(const char* name);

// Whether the program runs with more rights than the user whose environment
// it was given: on Windows an administrator's full (elevated) token, elsewhere
// a set-user-ID or set-group-ID start. Read once.
bool runs_elevated();

// Full path of the running program.
std::optional<std::string> program_path();

// Whether the file system reports the entry (file or folder).
bool path_exists(const std::string& path);

bool is_absolute(const std::string& path);

Result<std::string> read_file(const std::string& path);

// Appends to the file, creating it; others may read, write and delete it
// meanwhile. False when it was not written: a file or folder that is a link
// (a reparse point, a symbolic link) is never written through, and anything
// but a plain file (a FIFO, a device) is not written either.
bool append_to_file(const std::string& path, const std::string& text);

// Creates or truncates the file and writes it, refusing links as above.
bool overwrite_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A dynamically loaded library, unloaded on destruction.
class Library {
 public:
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  Library(Library&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }
  Library& operator=(Library&& o) noexcept;
  ~Library();

  // Loads the library at a full path; what it needs comes from its own folder
  // and the system folder only.
  static Result<Library> open(const std::string& path);
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// Standard input and output carry bytes unchanged (no CRLF translation).
void use_binary_stdio();

// Libraries the program or the runtime loads later come from the system
// folder or the loading library's own folder, never from the current folder
// or PATH.
void restrict_library_search();

#ifdef _WIN32
std::wstring widen(const std::string& s);
#endif

}  // namespace tarnel::hw::platform

namespace tarnel::hw {

// Folder part of a path ("" when it has none).
std::string parent_folder(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);

// The value of a variable that names a path, when it is set, non-empty and
// absolute. A relative value would depend on the folder the program was
// started in: it is not used, and `refusal` gets a line naming the variable.
// An elevated program takes no such variable, which any user can set for
// every program they start: the log gets a line naming it.
std::optional<std::string> absolute_path_variable(const char* name, std::string* refusal);

}  // namespace tarnel::hw
