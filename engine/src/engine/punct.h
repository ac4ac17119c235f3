// Quote-pairing state of the punctuation mapping.
#pragma once

namespace tarnel {

struct PunctState {
  bool single_open = false;
  bool double_open = false;
};

}  // namespace tarnel
