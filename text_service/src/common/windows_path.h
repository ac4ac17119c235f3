// Windows paths as UTF-8 text: joining and telling absolute from relative,
// without asking the file system.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The folder joined with a name, with one "\" between them (none added after
// a folder that ends in "\" or "/"; an empty folder gives the name alone).
std::string join_windows_path(std::string_view folder, std::string_view name);

// A drive letter with a separator, or a UNC, device or verbatim path. "C:x"
// and "\x" are relative: they depend on the current drive's folder.
bool is_absolute_windows_path(std::string_view path);

}  // namespace tarnel
