// Keeping a window on its monitor's work area: placing it beside an anchor
// (below, else above) and pulling a position back inside. Pure arithmetic,
// tested without a display.
#pragma once

namespace tarnel::screen {

struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Area&) const = default;
};

struct Spot {
  int x = 0, y = 0;
  bool operator==(const Spot&) const = default;
};

// The top-left corner that keeps a `width` x `height` window at (x, y) inside
// `work`; a window larger than the area keeps its left or top edge on it.
Spot clamp_into(const Area& work, Spot at, int width, int height);

// A `width` x `height` window `gap` pixels below the anchor, left-aligned with
// it; above the anchor when there is no room below, else as low as the area
// allows; always inside the area's sides.
Spot place_beside(const Area& anchor, const Area& work, int width, int height, int gap);

}  // namespace tarnel::screen
