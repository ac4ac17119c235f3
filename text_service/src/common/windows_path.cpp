/*
 * String-only checks on Windows paths: a join that never doubles a separator, and an absolute test
 * that looks at the leading characters alone.
 */
#include "common/windows_path.h"

#include <cctype>

namespace tarnel {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string join_windows_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && !is_separator(out.back())) out.push_back('\\');
  out += name;
  return out;
}

bool is_absolute_windows_path(std::string_view path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && is_separator(path[2]);
  // Two leading separators of either kind count, so "\\server\share", "//x" and "\\?\C:\x" are all
  // absolute.
  const bool unc_or_device = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
  return drive || unc_or_device;
}

}  // namespace tarnel
