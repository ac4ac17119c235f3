// UTF-8 <-> wchar_t (UTF-16 on Windows) for Windows API calls.
#pragma once

#include <string>
#include <string_view>

#include "common/utf8.h"

namespace tarnel {

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

inline std::string from_wide(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace tarnel
