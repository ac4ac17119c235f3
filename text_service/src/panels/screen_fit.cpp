/*
 * Placement arithmetic: place_beside picks below or above the anchor and always finishes with
 * clamp_into.
 */
#include "panels/screen_fit.h"

#include <algorithm>

namespace tarnel::screen {

Spot clamp_into(const Area& work, Spot at, int width, int height) {
  // max is applied last, so an oversized window keeps its left or top edge: with work 0..100,
  // width 150 and x 20, the result is max(-50, 0) = 0.
  return {std::max(std::min(at.x, work.right - width), work.left),
          std::max(std::min(at.y, work.bottom - height), work.top)};
}

Spot place_beside(const Area& anchor, const Area& work, int width, int height, int gap) {
  Spot at{anchor.left, anchor.bottom + gap};
  if (at.y + height > work.bottom) {
    at.y = anchor.top - height - gap;
    if (at.y < work.top) at.y = work.bottom - height;
  }
  return clamp_into(work, at, width, height);
}

}  // namespace tarnel::screen
