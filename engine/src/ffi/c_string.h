// Strings crossing the C interface: checked text arguments and results on the
// process heap.
#pragma once

#include <optional>
#include <string_view>

namespace tarnel {

// The text before the NUL; absent for NULL or invalid UTF-8.
std::optional<std::string_view> text_arg(const char* p);

// A fresh NUL-terminated copy on the process heap; NULL when s holds a NUL.
char* into_c_string(std::string_view s);

void free_c_string(char* s);

}  // namespace tarnel
