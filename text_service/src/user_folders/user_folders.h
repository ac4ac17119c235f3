// Where the user's files go, by the engine's rule: its own code
// (engine/src/db/data_folder), compiled in rather than copied, so that the
// text service keeps its files in the folder the engine keeps the user's words
// under, and --status judges the user data folder as the engine does. The one
// room of the text service that reads an internal header of the engine.
#pragma once

#include <optional>
#include <string>

#include "db/recovery_pending.h"

namespace tarnel {

// The local application-data folder of the user the process runs as: the
// account's own when elevated, else LOCALAPPDATA when it is not blank, else
// USERPROFILE\AppData\Local; none when none applies.
std::optional<std::string> local_app_data_folder();

// Why the engine cannot keep the user's words for the dictionary at
// `dict_path` ("<folder>: <why>"); none when it can.
std::optional<std::string> unusable_user_data_folder(const std::string& dict_path);

// What the engine did with a damaged user database for the dictionary at
// `dict_path` (the files set aside, and where the words that could be read
// went; a live file not recovered yet, why, and whether a later load will),
// in --status's words; none when there is none.
std::optional<std::string> damaged_user_db(const std::string& dict_path);

// The same as one record, for a window to say in its own words.
std::optional<DamagedUserDb> damaged_user_db_files(const std::string& dict_path);

}  // namespace tarnel
