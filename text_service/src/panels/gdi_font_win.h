// A GDI font selected into a device context for one paint: created on
// construction, selected back out and deleted on destruction.
#pragma once

#include <windows.h>

namespace tarnel {

class SelectedFont {
 public:
  // Face at pixel height h (character height, so the font is made with -h),
  // weight 400, DEFAULT_CHARSET, CLEARTYPE_QUALITY.
  SelectedFont(HDC dc, int h, const wchar_t* face = L"Microsoft YaHei");
  ~SelectedFont();
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

  bool selected() const { return font_ != nullptr && previous_ != nullptr; }

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ previous_ = nullptr;
};

// The panels' font: "Microsoft YaHei" at pixel height h.
inline SelectedFont select_gdi_font(HDC dc, int h) { return SelectedFont(dc, h); }

}  // namespace tarnel
