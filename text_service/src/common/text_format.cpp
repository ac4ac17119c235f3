/*
 * Formats status codes as zero-padded hex or decimal text and writes whole lines to stdout or
 * stderr with a flush each time. It also quotes strings for diagnostics by walking their UTF-16
 * form, escaping what would not show and copying everything else unchanged.
 */
#include "common/text_format.h"

#include <cstdio>

#include "common/utf8.h"

namespace tarnel {

std::string hex8(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value));
  return buf;
}

std::string hr_text(std::uint32_t hr) { return "hr=0x" + hex8(hr); }

std::string win32_error_text(std::uint32_t code) {
  return "WIN32_ERROR(" + std::to_string(code) + ")";
}

namespace {

bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  // Separators and format characters that would hide in a terminal.
  if (cp == 0x2028 || cp == 0x2029 || cp == 0x200B || cp == 0xFEFF) return false;
  return true;
}

}  // namespace

std::string debug_quote(std::string_view text) {
  const std::u16string wide = utf8_to_utf16(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(wide[i + 1]) - 0xDC00);
      ++i;
    }
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (!is_printable(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
      continue;
    }
    // After a pair has been joined, i points at its low half, so wide[i - 1] and wide[i] rebuild
    // the original two units for conversion back to UTF-8.
    out += utf16_to_utf8(cp >= 0x10000 ? std::u16string{wide[i - 1], wide[i]}
                                       : std::u16string(1, static_cast<char16_t>(cp)));
  }
  out += '"';
  return out;
}

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void write_stdout_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tarnel
