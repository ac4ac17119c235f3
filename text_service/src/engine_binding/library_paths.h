// Where the engine library and the dictionary are looked for: where the user
// points, else the installation's own folder. Never a folder at the root of a
// drive, the current folder or the system's search path, which other users of
// the machine may be able to fill.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The environment and file system as the searches see them.
struct PathEnv {
  // The variable's value when it is set and valid Unicode.
  std::function<std::optional<std::string>(const char* name)> get;
  // Whether a file-system entry exists at the path.
  std::function<bool(const std::string& path)> exists;
  // The folder of the module that holds this code (the text-service library,
  // or the service program): the installation folder. Empty when unknown.
  std::string install_folder;
  // The user's local application-data folder; none when unknown.
  std::optional<std::string> local_app_data;
  // The process runs with an administrator's full token: no variable naming a
  // file or folder (which the user can set for every process) is followed.
  bool elevated = false;
  // Receives one line for each variable that is refused ("<NAME> ignored: why").
  std::function<void(const std::string& line)> report;
};

// The engine library to load: TARNEL_IME_DLL when it is an absolute path that
// exists and the process is not elevated, else tarnel_ime.dll in the
// installation folder (empty when that folder is unknown). A relative value is
// refused with a line.
std::string engine_dll_path(const PathEnv& env);

// The dictionary of the text service's engines: TARNEL_CIKU_DB when it is an
// absolute path that exists and the process is not elevated (none when it
// holds a NUL), else ciku.db in the
// installation folder, else the user's own
// <local app data>\Tarnel\Browser\models\ciku.db; none when nothing exists.
// A relative TARNEL_CIKU_DB is refused with a line.
std::optional<std::string> find_dictionary_path(const PathEnv& env);

// The dictionary of the service program's self-test and JSON-RPC queries:
// TARNEL_CIKU_DB when it is absolute (or empty, used unchanged) and the process
// is not elevated, else the first of the
// installed and the user's dictionary that exists, else the installed path,
// so that a failure names where the dictionary was expected.
std::string default_ciku_db_path(const PathEnv& env);

// "tarnel_ime_tsf.dll" in the folder of the program path; empty when the path
// names no folder (nothing relative is ever registered).
std::string library_beside_program(std::string_view program_path);

}  // namespace tarnel
