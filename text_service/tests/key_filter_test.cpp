/*
 * Checks key_claimed, the yes-or-no choice of whether the text service takes a key at all, against
 * a table of probes and a sweep over caret and editing keys. By the case names, each probe gives
 * the key, its modifiers, whether Chinese mode is on, how many letters are typed and how many
 * candidates are shown. Optional trailing flags mark a missing document and a failed engine. Ctrl
 * and Alt combinations go to the application, as do the table's keys without a document other than
 * CapsLock and Shift. Keys that act on letters or candidates are claimed only when there is a
 * composition to act on.
 */
#include "keystroke/key_filter.h"

#include <gtest/gtest.h>

namespace tarnel::keys {
namespace {

// One probe and whether key_claimed must claim it; the name is streamed out on failure.
struct FilterCase {
  const char* name;
  KeyProbe probe;
  bool claimed;
};

// Each set holds one modifier down; the names read the flags as Shift, Ctrl and Alt in that order.
constexpr Modifiers kNone{};
constexpr Modifiers kShiftHeld{true, false, false};
constexpr Modifiers kCtrlHeld{false, true, false};
constexpr Modifiers kAltHeld{false, false, true};

TEST(KeyFilter, Cases) {
  // In English mode, Enter and digits are claimed only while letters remain typed (3 and 1 in the
  // rows). A failed engine leaves an unshifted Chinese letter alone unless letters were kept.
  const FilterCase cases[] = {
      // While letters compose, keypad digits choose and the rest of the keypad
      // never reaches the document; with nothing composing every keypad key
      // is the application's.
      {"numpad digit composing", {96, kNone, true, 2, 5}, true},
      {"numpad 9 letters only", {105, kNone, true, 2, 0}, true},
      {"numpad digit idle", {97, kNone, true, 0, 0}, false},
      {"numpad divide composing", {111, kNone, true, 2, 5}, true},
      {"numpad decimal composing", {110, kNone, true, 2, 5}, true},
      {"numpad multiply letters only", {106, kNone, true, 2, 0}, true},
      {"numpad add composing", {107, kNone, true, 2, 5}, true},
      {"numpad subtract composing", {109, kNone, true, 2, 5}, true},
      {"numpad decimal idle", {110, kNone, true, 0, 0}, false},
      {"numpad add idle", {107, kNone, true, 0, 0}, false},
      {"numpad digit ctrl composing", {97, kCtrlHeld, true, 2, 5}, false},
      {"numpad digit composing without context", {97, kNone, true, 2, 5, false}, false},
      {"ctrl letter", {'A', kCtrlHeld, true, 0, 0}, false},
      {"alt letter", {'A', kAltHeld, true, 0, 0}, false},
      {"letter chinese", {'A', kNone, true, 0, 0}, true},
      {"letter english", {'A', kNone, false, 0, 0}, true},
      {"shift letter english", {'Z', kShiftHeld, false, 0, 0}, true},
      {"comma with page", {kComma, kNone, true, 2, 5}, true},
      {"comma no page", {kComma, kNone, true, 0, 0}, true},
      {"comma english", {kComma, kNone, false, 0, 0}, false},
      {"page down with page", {kPageDown, kNone, true, 2, 5}, true},
      {"page down letters only (kept while the engine loads)", {kPageDown, kNone, true, 2, 0}, true},
      {"page up idle", {kPageUp, kNone, true, 0, 0}, false},
      {"page up english with page", {kPageUp, kNone, false, 2, 5}, false},
      {"semicolon chinese", {kSemicolon, kNone, true, 0, 0}, true},
      {"quote english", {kQuote, kShiftHeld, false, 0, 0}, false},
      {"space composing", {kSpace, kNone, true, 2, 5}, true},
      {"space idle", {kSpace, kNone, true, 0, 0}, false},
      {"backspace idle", {kBackspace, kNone, true, 0, 0}, false},
      {"enter letters english", {kEnter, kNone, false, 3, 0}, true},
      {"escape candidates", {kEscape, kNone, true, 0, 1}, true},
      {"shift", {kShift, kShiftHeld, false, 0, 0}, true},
      {"capslock", {kCapsLock, kNone, true, 0, 0}, true},
      {"digit chinese idle", {'1', kNone, true, 0, 0}, true},
      {"digit english idle", {'1', kNone, false, 0, 0}, false},
      {"digit english composing", {'1', kNone, false, 1, 0}, true},
      {"injected character composing", {kPacket, kNone, true, 2, 5}, true},
      {"injected character idle", {kPacket, kNone, true, 0, 0}, false},
      {"f1", {112, kNone, true, 0, 0}, false},
      // Without a document only the mode keys are claimed.
      {"letter without context", {'A', kNone, true, 0, 0, false}, false},
      {"english letter without context", {'A', kNone, false, 0, 0, false}, false},
      {"comma without context", {kComma, kNone, true, 0, 0, false}, false},
      {"space composing without context", {kSpace, kNone, true, 2, 5, false}, false},
      {"digit without context", {'1', kNone, true, 0, 0, false}, false},
      {"capslock without context", {kCapsLock, kNone, true, 0, 0, false}, true},
      {"shift without context", {kShift, kShiftHeld, true, 0, 0, false}, true},
      // A typing engine that failed to load leaves Chinese letters to the application.
      {"letter engine failed", {'A', kNone, true, 0, 0, true, true}, false},
      {"letter engine failed with letters kept while it loaded", {'A', kNone, true, 1, 0, true, true}, true},
      {"shift letter engine failed", {'A', kShiftHeld, true, 0, 0, true, true}, true},
      {"english letter engine failed", {'A', kNone, false, 0, 0, true, true}, true},
      {"comma engine failed", {kComma, kNone, true, 0, 0, true, true}, true},
  };
  // No SCOPED_TRACE here; the streamed name identifies a failing row.
  for (const FilterCase& c : cases) {
    EXPECT_EQ(key_claimed(c.probe), c.claimed) << c.name;
  }
}

// Keys that move the caret or edit the document are eaten beside an open
// composition (letters typed, with or without a page) and go on to the
// application otherwise, in either mode; Ctrl and Alt combinations always go on.
TEST(KeyFilter, CaretAndEditingKeysAreClaimedOnlyWhileComposing) {
  const VKey keys[] = {kLeft, kRight, kUp, kDown, kHome, kEnd, kDelete, kTab};
  for (VKey key : keys) {
    SCOPED_TRACE(key);
    // Claimed with letters and a page, with Shift too, and with letters only (2 typed, 0 shown).
    // Not claimed with nothing typed in either mode, under Ctrl or Alt, or without a document.
    EXPECT_TRUE(key_claimed({key, kNone, true, 2, 5}));
    EXPECT_TRUE(key_claimed({key, kShiftHeld, true, 2, 5}));
    EXPECT_TRUE(key_claimed({key, kNone, true, 2, 0}));
    EXPECT_FALSE(key_claimed({key, kNone, true, 0, 0}));
    EXPECT_FALSE(key_claimed({key, kNone, false, 0, 0}));
    EXPECT_FALSE(key_claimed({key, kCtrlHeld, true, 2, 5}));
    EXPECT_FALSE(key_claimed({key, kAltHeld, true, 2, 5}));
    EXPECT_FALSE(key_claimed({key, kNone, true, 2, 5, false}));
  }
  // Their neighbours among the codes stay the application's.
  for (VKey key : {VKey{12}, VKey{41}, VKey{45}, VKey{47}}) EXPECT_FALSE(key_claimed({key, kNone, true, 2, 5})) << key;
}

}  // namespace
}  // namespace tarnel::keys
