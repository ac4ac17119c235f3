/*
 * Creates a folder together with its parents and checks the result.
 */
#include "common/ensure_folder_win.h"

#include <windows.h>
#include <shlobj.h>

#include "common/wide_win.h"

namespace tarnel {

bool ensure_folder(const std::string& folder) {
  const std::wstring wide = to_wide(folder);
  // The call's result is ignored: an already existing folder is success too, as the attribute
  // check below decides.
  SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace tarnel
