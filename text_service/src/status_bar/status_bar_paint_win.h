// Painting of the status bar (WM_PAINT): background, icon, separator, the
// slots, the plug-in buttons, and the emoji of slot 3: a colour emoji
// rendered through Direct2D, DirectWrite and WIC once per height and blitted
// at every paint, or drawn with GDI when the emoji face has no colour, when
// any of those fails, or once Direct2D has drawn a blank cell.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "plugins/plugin_spec.h"
#include "status_bar/status_bar_layout.h"

namespace tarnel {

// Paints the bar with the modes and plug-in buttons it shows, which its
// window hands in: the painter keeps no state of the bar's.
void paint_status_bar(HWND hwnd, const statusbar::BarModes& modes,
                      const std::optional<std::vector<PluginSpec>>& buttons);

// Whether the emoji slot is drawn through Direct2D in this process.
bool emoji_by_direct2d();

// The emoji cell (38 x h pixels, premultiplied BGRA, top-down) rendered
// through Direct2D at the first call for h and kept for the life of the
// process; null when it cannot be rendered (a blank cell is noted, and the
// process's emoji are drawn with GDI from then on).
const std::vector<std::uint8_t>* direct2d_emoji_cell(int h);

// How the last emoji cell was drawn on this thread: true through Direct2D,
// false through the GDI fallback (or not at all).
bool last_emoji_drawn_by_direct2d();

}  // namespace tarnel
