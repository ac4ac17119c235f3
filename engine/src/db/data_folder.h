// Where the user's words are kept and whether that folder can hold them: the
// one rule of the engine, which the service program's --status reads too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "base/result.h"
#include "db/recovery_pending.h"

namespace tarnel {

// Why no folder is chosen at all.
inline constexpr const char* kNoDataFolderReason =
    "LOCALAPPDATA and USERPROFILE are not set and the dictionary's folder is not this user's alone";

// Receives the lines that explain a choice (a variable that was ignored).
using NoteSink = void (*)(std::string_view line);

// The local application-data folder of the account the process runs as,
// never taken from the environment: the known folder of the process's token
// on Windows, AppData/Local under the home folder of its password entry
// elsewhere.
std::optional<std::filesystem::path> account_local_data_folder();

// The user's local application-data folder, the one rule of the engine and
// the text service for every file they keep there: the process account's own
// (see above) when the process is elevated, else LOCALAPPDATA when it is not
// blank, else USERPROFILE\AppData\Local; none when none applies.
std::optional<std::filesystem::path> user_local_data_folder();

// The folder that holds the dictionary ("." for a bare file name).
std::filesystem::path dictionary_folder(const std::filesystem::path& dict_path);

// The folder for the user database, the first of:
// 1. TARNEL_IME_DATA, when it is an absolute path and the process is not
//    elevated (an elevated or set-ID process follows no variable that names a
//    folder);
// 2. the dictionary's folder, when this user owns it, nobody else may create,
//    remove or rename files in it, and this user may create files there;
// 3. TarnelIME in the user's local application-data folder
//    (user_local_data_folder);
// 4. the dictionary's folder when it is this user's alone, even read-only.
// Empty when none applies. A \\?\ or \\.\ prefix before a drive or a share
// is dropped: the folder is the same without it.
std::filesystem::path choose_data_folder(const std::filesystem::path& dict_path, NoteSink note = log_line);

// Why the chosen folder cannot hold the user database (a device name, a name
// Windows would not keep as written, a device or volume path, something that
// is not a folder at its place or above it, no folder above it that exists or
// that this user may create folders in); none when it is a folder or can be
// created.
std::optional<std::string> data_folder_problem(const std::filesystem::path& folder);

// The folder the user database goes in, made when missing: the chosen folder
// itself when nobody else may add files to it; in a folder where others may
// add files of their own but not touch this user's (a sticky one like /tmp),
// a private folder of this user's inside it; refused, with the reason, in a
// folder whose files others may remove or rename, and where the folder or
// the private one cannot be made or is not this user's alone.
Result<std::filesystem::path> prepare_data_folder(const std::filesystem::path& folder);

// The user database's file name for the dictionary: its stem and
// ".user.db" ("ciku" when the path has no file name).
std::string user_db_file_name(const std::filesystem::path& dict_path);

// How many damaged user databases are kept side by side at most.
inline constexpr int kMostDamagedFilesKept = 100;

// The name a damaged user database is set aside under: "<name>.damaged",
// then ".damaged.2" and on (n), beside it.
std::filesystem::path damaged_file_name(const std::filesystem::path& user_db, int n);

// What is found of damaged user databases for this dictionary, looking at a
// few names and reading at most kMostPendingNoteBytes; none when there is
// nothing to say. A note left after its damaged file is gone says nothing.
std::optional<DamagedUserDb> find_damaged_user_db(const std::filesystem::path& dict_path);

// The record in --status's words (English, one line).
std::string damaged_user_db_text(const DamagedUserDb& damaged);

// find_damaged_user_db in --status's words; none when there is nothing to say.
std::optional<std::string> damaged_user_db_note(const std::filesystem::path& dict_path);

// The whole verdict as --status reports it: none when the engine can use its
// data folder for this dictionary, else "<folder>: <why>".
std::optional<std::string> unusable_data_folder_for(const std::filesystem::path& dict_path);

}  // namespace tarnel
