// Texts committed for punctuation keys and shifted digits in Chinese mode.
#pragma once

#include <optional>
#include <string_view>

#include "keystroke/key_codes.h"

namespace tarnel::keys {

// The text for a key, by Shift and the Chinese-punctuation flag; none for a key
// without a row (anything but the digits, 186-192 and 219-222).
std::optional<std::string_view> map_punctuation(VKey key, bool shift, bool chinese_punct);

// The text a keypad key other than a digit types after a composition: '.' as
// the full stop of the punctuation mode, the operators as themselves (keypad
// arithmetic stays arithmetic); none for the separator key.
std::optional<std::string_view> map_keypad_symbol(VKey key, bool chinese_punct);

// Full-width double quotes alternate: the opening one when `open` is true.
// Flips `open` and returns the quote to commit.
std::string_view next_double_quote(bool& open);

}  // namespace tarnel::keys
