// The key filter: which key presses the text service claims (OnTestKeyDown).
#pragma once

#include <cstddef>

#include "keystroke/key_codes.h"

namespace tarnel::keys {

struct KeyProbe {
  VKey key = 0;
  Modifiers mods;
  bool chinese = true;         // Chinese input mode
  std::size_t letters = 0;     // number of typed letters
  std::size_t candidates = 0;  // number of candidates
  bool context = true;         // a document to write to (the key's, else the text service's)
  bool engine_failed = false;  // the typing engine could not be loaded
};

bool key_claimed(const KeyProbe& probe);

}  // namespace tarnel::keys
