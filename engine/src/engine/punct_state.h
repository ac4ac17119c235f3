// Quote-pairing state of the punctuation mapping.
#pragma once

namespace tarnel {

struct PunctState {
  bool in_double_quote = false;
  bool in_single_quote = false;
};

}  // namespace tarnel
