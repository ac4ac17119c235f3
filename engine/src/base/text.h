// Small text helpers shared by the engine: UTF-8 checks and decoding, trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Decodes valid UTF-8 into code points (invalid input gives an unspecified result).
std::vector<char32_t> decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

// Number of characters (code points) of valid UTF-8.
size_t utf8_length(std::string_view s);

// Unicode White_Space, the ideographic space U+3000 included.
bool is_unicode_space(char32_t cp);

// Trims Unicode white space at both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view s);

std::string ascii_lower(std::string_view s);

}  // namespace tarnel
