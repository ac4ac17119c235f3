// The key events that type a text as Unicode characters: for each UTF-16 code
// unit (both halves of a surrogate pair separately) a key-down and a key-up.
// All of them go to the system in one call, so that a sequence of several
// code points arrives as one item.
#pragma once

#include <string_view>
#include <vector>

namespace tarnel {

struct UnicodeKeyEvent {
  char16_t unit = 0;
  bool key_up = false;
};

// Invalid UTF-8 is typed as U+FFFD.
std::vector<UnicodeKeyEvent> unicode_key_events(std::string_view utf8);

}  // namespace tarnel
