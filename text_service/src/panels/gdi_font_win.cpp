/*
 * The constructor creates the font and selects it; the destructor puts the old object back and
 * then deletes the font.
 */
#include "panels/gdi_font_win.h"

namespace tarnel {

SelectedFont::SelectedFont(HDC dc, int h, const wchar_t* face)
    : dc_(dc),
      font_(CreateFontW(-h, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face)) {
  // When the font cannot be made, previous_ stays null and the destructor restores nothing.
  if (font_) previous_ = SelectObject(dc_, font_);
}

SelectedFont::~SelectedFont() {
  if (previous_) SelectObject(dc_, previous_);
  if (font_) DeleteObject(font_);
}

}  // namespace tarnel
