// Painting of the symbol and emoji panel: GDI for symbols, Direct2D with
// colour fonts for emoji, GDI again (with the emoji face) when Direct2D
// cannot be set up or has drawn an emoji blank.
#pragma once

#include <windows.h>

#include <cstddef>

#include "panels/symbol_layout.h"

namespace tarnel {

struct SymbolPanelView {
  symbols::PanelKind kind = symbols::PanelKind::Symbols;
  std::size_t category = 0;  // already clamped
  int scroll = 0;
};

// Paints the whole client area for WM_PAINT.
void paint_symbol_panel(HWND hwnd, const SymbolPanelView& view);

// Gives back what the painting made for the window on this thread (the
// render target, and with it the last hold on the drawing factories); called
// as the window is destroyed.
void release_symbol_panel_paint(HWND hwnd);

// Tests turn the Direct2D painting off to see the emoji through GDI.
void set_symbol_panel_direct2d(bool enabled);

}  // namespace tarnel
