// Text drawn through DirectWrite and Direct2D with colour fonts enabled, so
// that emoji come out in colour where the system has a colour emoji font.
// Shared by every window that draws emoji.
#pragma once

#include <d2d1.h>
#include <dwrite.h>

#include <string_view>

#include "common/com_ptr_win.h"

namespace tarnel {

// Direct2D and DirectWrite are loaded from the system folder at their first
// use, not with the text service's library into every application.

// A single-threaded Direct2D factory; empty when Direct2D is unavailable.
ComPtr<ID2D1Factory> create_d2d_factory();

// The process's shared DirectWrite factory; empty when DirectWrite fails.
ComPtr<IDWriteFactory> create_dwrite_factory();

// A text format of weight 400, normal style and stretch, locale "zh-cn", with
// text and paragraph centred; empty on failure.
ComPtr<IDWriteTextFormat> create_centred_format(IDWriteFactory* factory, const wchar_t* family, float size);

// Lays `text` out in a box of width x height at (left, top) and draws it with
// D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT. False when no layout can be made
// (nothing is drawn then).
bool draw_colour_text(ID2D1RenderTarget* target, IDWriteFactory* factory, IDWriteTextFormat* format,
                      std::wstring_view text, float left, float top, float width, float height,
                      ID2D1Brush* brush);

}  // namespace tarnel
