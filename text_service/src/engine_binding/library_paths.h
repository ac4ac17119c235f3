// Where the engine library and the dictionary are looked for.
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
};

// The engine library to load: TARNEL_IME_DLL when it is non-empty and exists,
// then the two install folders when the file exists there, then the
// LOCALAPPDATA copy (not tested), else the bare file name.
std::string engine_dll_path(const PathEnv& env);

// The dictionary of the text service's engines: TARNEL_CIKU_DB when it is
// non-empty and exists (none when it holds a NUL), then three install places;
// none when nothing exists.
std::optional<std::string> find_dictionary_path(const PathEnv& env);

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
