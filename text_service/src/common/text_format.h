// Shared renderings of codes and texts in diagnostics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnel {

// Eight upper-case hexadecimal digits, zero-padded ("80004005").
std::string hex8(std::uint32_t value);

// "hr=0x80004005".
std::string hr_text(std::uint32_t hr);

// A registry or Win32 status: "WIN32_ERROR(5)".
std::string win32_error_text(std::uint32_t code);

// A text between double quotes, with \" \\ \t \r \n escaped and other
// non-printable characters as \u{hex}; printable non-ASCII stays as it is.
std::string debug_quote(std::string_view text);

// Writes one line (the text and a line feed) to standard error in one call.
void write_stderr_line(std::string_view text);

// Writes one line to standard output and flushes it.
void write_stdout_line(std::string_view text);

}  // namespace tarnel
