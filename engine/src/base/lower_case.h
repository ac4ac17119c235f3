// Full Unicode lower-casing (the special cases of U+0130 and the word-final
// sigma included), from tables generated out of Perl's Unicode database. Kept
// free of other engine code: the service program compiles it too.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

std::u32string lower_full(std::u32string_view text);

}  // namespace tarnel
