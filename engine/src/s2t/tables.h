// The two conversion table texts compiled into the library (generated at build
// time from OpenCC data by gen_tables.py): "source<TAB>target" lines, single
// characters first, then phrases.
#pragma once

#include <string_view>

namespace tarnel {

std::string_view simplified_to_traditional_text();
std::string_view traditional_to_simplified_text();

}  // namespace tarnel
