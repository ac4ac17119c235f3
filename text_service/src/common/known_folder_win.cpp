#include "common/known_folder_win.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "common/environment_win.h"
#include "common/wide_win.h"

namespace tarnel {

std::optional<std::string> local_app_data_folder() {
  if (auto base = environment_utf8("LOCALAPPDATA"); base && !base->empty()) return base;
  PWSTR folder = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) && folder && *folder)
    out = from_wide(folder);
  CoTaskMemFree(folder);
  return out;
}

bool ensure_folder(const std::string& folder) {
  const std::wstring wide = to_wide(folder);
  SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace tarnel
