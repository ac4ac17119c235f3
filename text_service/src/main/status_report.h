// The two read-only reports of the service program: --status (is the text
// service registered for the console user) and --register-status (a dry run of
// the machine-wide COM registration).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine_binding/library_paths.h"
#include "main/console_out.h"
#include "main/method_switch.h"
#include "main/tsf_com.h"
#include "register/registry.h"
#include "register/tip_status.h"

namespace tarnel {

inline constexpr const char* kServiceVersion = "0.7.0";

// --status exits with this when the class id is registered to another
// program's library: the keys say "registered" while the text service cannot be.
inline constexpr int kStatusClassOfAnotherDll = 15;

// The --status document, pretty-printed (no final line end). An unfinished
// dictionary edit (see below) adds the member "dictionary_unfinished_edit", a
// user data folder that cannot be used "user_data_folder_unusable", a user
// database set aside as damaged "user_db_set_aside", another library's class
// under the class id "class_registered_to_another_dll" (the keys and the
// libraries they name, see foreign_class_keys).
std::string status_json(const TipStatus& status, InputMethod method, std::uint32_t pid,
                        const std::optional<std::string>& unfinished_edit = std::nullopt,
                        const std::optional<std::string>& unusable_folder = std::nullopt,
                        const std::optional<std::string>& set_aside = std::nullopt,
                        const std::optional<std::string>& foreign_class = std::nullopt);

// An edit of the dictionary that was cut off and is not rolled back yet: the
// rollback journal beside it (SQLite's "-journal" file, not empty, its header
// not zeroed). Asked after roll_back_dictionary_edit, it is an edit this
// process could not roll back, whatever kept it from doing so (no right to
// write the file, or to remove the journal from its folder). Until a user who
// may do both opens it, every engine of the others answers nothing. The text
// names the journal and the command that rolls it back.
std::optional<std::string> unfinished_dictionary_edit(const std::string& dict_path);

// Rolls such an edit back when this process may write the dictionary, without
// loading an engine (nothing is learned, no user database is made); the
// dictionary's path when it did. --status runs it first, so an administrator
// rolls the edit back with it.
std::optional<std::string> roll_back_dictionary_edit(const std::string& dict_path);

// --status: rolls back a cut-off dictionary edit it may roll back (a line on
// standard error says so), then the document on standard output, naming an
// edit still not rolled back; 0 when both keys exist, 2 when one
// does, 3 when neither; kStatusClassOfAnotherDll, with a line on standard
// error, when another library's class holds the class id (per user or
// machine-wide), whatever keys exist; 12 when the probe fails. dict_path is
// the dictionary the engines load: its user data folder is judged by the
// engine's own rule. library_path is this program's text-service library.
int print_status(Registry& reg, InputMethod method, std::uint32_t pid, const ConsoleOut& console,
                 const std::string& dict_path = {}, const std::string& library_path = {});

// A string value read as stored, whatever its type: none when it cannot be
// read or is 0 bytes long; the last UTF-16 unit (the terminating NUL) dropped.
std::optional<std::string> read_reg_string(Registry& reg, RegKey key, const std::string& name);

struct RegisterStatusReport {
  std::string verdict;  // "OK" or one of the "BROKEN: " texts
  std::optional<std::string> inprocserver32_default;
  std::optional<std::string> threading_model;
  std::uint32_t cocreate_hr = 0;
  bool hklm_key_exists = false;
  std::string expected_dll_path;  // the library beside the program
};

// Reads the machine-wide InprocServer32 key and tries to create the text
// service in-process. Never fails: every failure is in the verdict.
RegisterStatusReport register_status(Registry& reg, TsfCom& com);

// The --register-status document, pretty-printed (no final line end).
std::string register_status_json(const RegisterStatusReport& report);

// --register-status: the document on standard output, naming expected_dll_path
// (the library beside the program) as the one expected; 0 for "OK", 13 otherwise.
int run_register_status(Registry& reg, TsfCom& com, const std::string& expected_dll_path, const ConsoleOut& console);

}  // namespace tarnel
