// Virtual-key codes and key classes of the keystroke road. The codes are the
// Windows ones (the low 16 bits of a key event's wParam); they are spelled out
// here so that the decision logic builds and is tested without windows.h.
#pragma once

#include <cstdint>

namespace tarnel::keys {

using VKey = std::uint16_t;

inline constexpr VKey kBackspace = 8;
inline constexpr VKey kTab = 9;
inline constexpr VKey kEnter = 13;
inline constexpr VKey kShift = 16;
inline constexpr VKey kCtrl = 17;
inline constexpr VKey kAlt = 18;
inline constexpr VKey kCapsLock = 20;
inline constexpr VKey kEscape = 27;
inline constexpr VKey kSpace = 32;
inline constexpr VKey kPageUp = 33;
inline constexpr VKey kPageDown = 34;
inline constexpr VKey kEnd = 35;
inline constexpr VKey kHome = 36;
inline constexpr VKey kLeft = 37;
inline constexpr VKey kUp = 38;
inline constexpr VKey kRight = 39;
inline constexpr VKey kDown = 40;
inline constexpr VKey kDelete = 46;
inline constexpr VKey kDigit0 = 48;
inline constexpr VKey kDigit9 = 57;
inline constexpr VKey kLetterA = 65;
inline constexpr VKey kLetterZ = 90;
inline constexpr VKey kNumpad0 = 96;
inline constexpr VKey kNumpad9 = 105;
inline constexpr VKey kNumpadMultiply = 106;
inline constexpr VKey kNumpadAdd = 107;
inline constexpr VKey kNumpadSubtract = 109;
inline constexpr VKey kNumpadDecimal = 110;
inline constexpr VKey kNumpadDivide = 111;
inline constexpr VKey kSemicolon = 186;
inline constexpr VKey kEquals = 187;
inline constexpr VKey kComma = 188;
inline constexpr VKey kMinus = 189;
inline constexpr VKey kPeriod = 190;
inline constexpr VKey kSlash = 191;
inline constexpr VKey kGrave = 192;
inline constexpr VKey kLeftBracket = 219;
inline constexpr VKey kQuote = 222;
// A character typed by another program (SendInput with a Unicode character).
inline constexpr VKey kPacket = 231;

// Modifier keys as read at the time of a key event.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

constexpr bool is_numpad(VKey k) { return (k & ~0xFu) == 96; }
constexpr bool is_numpad_digit(VKey k) { return k >= kNumpad0 && k <= kNumpad9; }
// The top-row digit of a keypad digit.
constexpr VKey top_row_digit(VKey k) { return static_cast<VKey>(kDigit0 + (k - kNumpad0)); }
constexpr bool is_letter(VKey k) { return k >= kLetterA && k <= kLetterZ; }
constexpr bool is_digit(VKey k) { return k >= kDigit0 && k <= kDigit9; }
constexpr bool is_punctuation(VKey k) {
  return (k >= kSemicolon && k <= kGrave) || (k >= kLeftBracket && k <= kQuote);
}
constexpr bool is_paging_punctuation(VKey k) { return k >= kEquals && k <= kPeriod; }
constexpr bool is_editing(VKey k) { return k == kBackspace || k == kEnter || k == kEscape || k == kSpace; }
constexpr bool is_page_key(VKey k) { return k == kPageUp || k == kPageDown; }
constexpr bool is_mode_key(VKey k) { return k == kShift || k == kCapsLock; }
// Keys that move the caret or edit the document where it stands: beside an
// open composition they would act in the middle of it.
constexpr bool moves_or_edits_document(VKey k) {
  return (k >= kEnd && k <= kDown) || k == kDelete || k == kTab;
}

}  // namespace tarnel::keys
