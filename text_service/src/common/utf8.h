// UTF-8 / UTF-16 conversion with lossy replacement (U+FFFD) of bad input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The bytes as UTF-8, every maximal invalid subsequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// UTF-16 of a UTF-8 text; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Whether the bytes are valid UTF-8 (as they are, nothing replaced).
bool is_valid_utf8(std::string_view bytes);

// The words of a text split at runs of Unicode White_Space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Code points of a UTF-8 text (invalid sequences as U+FFFD), and back.
std::u32string utf8_to_utf32(std::string_view text);
std::string utf32_to_utf8(std::u32string_view text);

// Position of the first NUL byte, if any (such a text cannot cross a C interface).
std::optional<std::size_t> find_nul(std::string_view text);

}  // namespace tarnel
