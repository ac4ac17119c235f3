// Text drawn through DirectWrite and Direct2D with colour fonts enabled, so
// that emoji come out in colour where the system has a colour emoji font,
// and the same emoji drawn with GDI where it has none. Shared by every
// window that draws emoji.
#pragma once

#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>

#include <string_view>

#include "common/com_ptr_win.h"
#include "panels/palette.h"

namespace tarnel {

// The face the emoji are drawn from.
inline constexpr wchar_t kEmojiFace[] = L"Segoe UI Emoji";

// Direct2D and DirectWrite are loaded from the system folder at their first
// use, not with the text service's library into every application. Their
// factories are made at their first use and given back when the library may
// be unloaded. Both may be used from any thread.

// The process's Direct2D factory (multi-threaded: windows of several threads
// draw with it); empty when Direct2D is unavailable.
ComPtr<ID2D1Factory> shared_d2d_factory();

// The process's shared DirectWrite factory; empty when DirectWrite fails.
ComPtr<IDWriteFactory> shared_dwrite_factory();

// Gives both factories back (the next use makes them again). Called when
// DllCanUnloadNow answers S_OK, never from DllMain.
void release_shared_factories();

// A text format of weight 400, normal style and stretch, locale "zh-cn", with
// text and paragraph centred; empty on failure.
ComPtr<IDWriteTextFormat> create_centred_format(IDWriteFactory* factory, const wchar_t* family, float size);

// Lays `text` out in a box of width x height at (left, top) and draws it with
// D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT. False when no layout can be made
// (nothing is drawn then).
bool draw_colour_text(ID2D1RenderTarget* target, IDWriteFactory* factory, IDWriteTextFormat* format,
                      std::wstring_view text, float left, float top, float width, float height,
                      ID2D1Brush* brush);

// Whether the text holds a character beyond the Basic Multilingual Plane (an
// emoji, say), which GDI draws as empty boxes.
bool holds_supplementary(std::wstring_view text);

// Draws one line of text into `box` of `dc` through Direct2D with colour
// fonts, the characters beyond the Basic Multilingual Plane from the emoji
// face and the rest from `family` (size in pixels): the box is filled with
// `background` first, the text ends at its right edge (starts at its left
// one with DWRITE_TEXT_ALIGNMENT_LEADING), centred in its height, and is cut
// with an ellipsis. False when Direct2D cannot draw it, or draws emoji blank
// in this process (the caller then draws with GDI).
bool draw_colour_line(HDC dc, const RECT& box, std::wstring_view text, const wchar_t* family, float size, Rgb colour,
                      Rgb background, DWRITE_TEXT_ALIGNMENT alignment = DWRITE_TEXT_ALIGNMENT_TRAILING);

// Whether the emoji face is a colour font holding 😀, as DirectWrite finds
// it. Asked once per process. Without a colour font Direct2D draws the same
// one-colour glyph as GDI, at far greater cost.
bool emoji_face_has_colour();

// Direct2D drew an emoji cell blank (no glyph at all): from then on every
// window of the process draws its emoji with GDI.
void note_direct2d_drew_no_emoji();
bool direct2d_draws_no_emoji();

// Draws `text` centred in `box` with the font selected into `dc`, in its
// text colour, shaped by Uniscribe so that characters beyond the BMP (emoji)
// are one glyph each; falls back to DrawTextW when shaping fails.
void draw_gdi_emoji(HDC dc, const RECT& box, std::wstring_view text);

}  // namespace tarnel
