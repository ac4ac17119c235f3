#include "common/known_folder_win.h"

#include <windows.h>
#include <shlobj.h>

#include "base/elevation.h"
#include "base/platform.h"
#include "db/data_folder.h"
#include "common/environment_win.h"
#include "common/wide_win.h"

namespace tarnel {

std::optional<std::string> local_app_data_folder() {
  // An elevated process follows no variable that names a folder: the user
  // can set one for every program they start.
  if (!process_is_elevated())
    if (auto base = environment_utf8("LOCALAPPDATA"); base && !base->empty()) return base;
  if (auto folder = account_local_data_folder()) return path_to_utf8(*folder);
  return std::nullopt;
}

bool ensure_folder(const std::string& folder) {
  const std::wstring wide = to_wide(folder);
  SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace tarnel
