// Unicode white space of texts typed or read by the text service.
#pragma once

#include <string_view>

namespace tarnel {

// Unicode White_Space (the ideographic space U+3000 included).
bool is_unicode_space(char32_t cp);

// The UTF-8 text without Unicode white space at either end; invalid bytes are
// not white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tarnel
