/*
 * Thin wrappers that convert between UTF-8 strings and the engine's path type and forward to the
 * engine's data-folder code, so the text service gets the engine's own answers.
 */
#include "user_folders/user_folders.h"

#include "base/platform.h"
#include "db/data_folder.h"

namespace tarnel {

std::optional<std::string> local_app_data_folder() {
  if (auto folder = user_local_data_folder()) return path_to_utf8(*folder);
  return std::nullopt;
}

std::optional<std::string> unusable_user_data_folder(const std::string& dict_path) {
  return unusable_data_folder_for(path_from_utf8(dict_path));
}

std::optional<std::string> damaged_user_db(const std::string& dict_path) {
  return damaged_user_db_note(path_from_utf8(dict_path));
}

std::optional<DamagedUserDb> damaged_user_db_files(const std::string& dict_path) {
  return find_damaged_user_db(path_from_utf8(dict_path));
}

}  // namespace tarnel
