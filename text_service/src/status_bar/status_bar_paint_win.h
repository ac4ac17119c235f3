// Painting of the status bar (WM_PAINT): background, icon, separator, the
// slots, the plug-in buttons, and the colour emoji of slot 3 drawn through
// Direct2D, DirectWrite and WIC, or with GDI when any of those fails.
#pragma once

#include <windows.h>

namespace tarnel {

void paint_status_bar(HWND hwnd);

// How the last emoji cell was drawn on this thread: true through Direct2D,
// false through the GDI fallback (or not at all).
bool last_emoji_drawn_by_direct2d();

}  // namespace tarnel
