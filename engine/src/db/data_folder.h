// Where the user's words are kept and whether that folder can hold them: the
// one rule of the engine, which the service program's --status reads too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/platform.h"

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

// The folder that holds the dictionary ("." for a bare file name).
std::filesystem::path dictionary_folder(const std::filesystem::path& dict_path);

// The folder for the user database, the first of:
// 1. TARNEL_IME_DATA, when it is an absolute path and the process is not
//    elevated (an elevated or set-ID process follows no variable that names a
//    folder);
// 2. the dictionary's folder, when this user owns it, nobody else may create,
//    remove or rename files in it, and this user may create files there;
// 3. TarnelIME in the user's local application-data folder: the process
//    account's own (the known folder of its token on Windows, the home folder
//    of its password entry elsewhere) when elevated, else LOCALAPPDATA, else
//    USERPROFILE\AppData\Local;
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

// The whole verdict as --status reports it: none when the engine can use its
// data folder for this dictionary, else "<folder>: <why>".
std::optional<std::string> unusable_data_folder_for(const std::filesystem::path& dict_path);

}  // namespace tarnel
