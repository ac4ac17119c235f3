// Screenshots for the window tests: the screen's pixels read back through GDI
// and small helpers to look at them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <ostream>
#include <vector>

#include "host_driver.h"
#include "png_writer.h"

namespace tsf_host {

// The pixels of a bitmap (not selected into any device context) `width` x `height`.
inline RgbImage read_bitmap(HDC dc, HBITMAP bitmap, int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  GetDIBits(dc, bitmap, 0, height, bgra.data(), &info, DIB_RGB_COLORS);
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    image.rgb.insert(image.rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
  }
  return image;
}

// The screen's pixels inside `area` (screen coordinates), read back through GDI.
inline RgbImage grab_screen(const RECT& area) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  SelectObject(memory, old);
  const RgbImage image = read_bitmap(memory, bitmap, width, height);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb at(const RgbImage& image, int x, int y) {
  const auto* p = image.rgb.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {p[0], p[1], p[2]};
}

inline int count(const RgbImage& image, RECT box, bool (*pred)(Rgb)) {
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) n += pred(at(image, x, y)) ? 1 : 0;
  return n;
}

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Writes the screen's pixels inside `area` to <artifacts>\<name> (TARNEL_ARTIFACTS);
// false when it could not. The pixels go to *shot when asked.
inline bool save_screenshot(const RECT& area, const wchar_t* name, RgbImage* shot = nullptr) {
  const RgbImage image = grab_screen(area);
  if (shot) *shot = image;
  const char* artifacts = std::getenv("TARNEL_ARTIFACTS");
  if (!artifacts) return false;
  const std::wstring dir = wine_path(artifacts);
  CreateDirectoryW(dir.c_str(), nullptr);
  return write_png(dir + L"\\" + name, image);
}

// Serves this thread's messages for about ms milliseconds.
inline void pump_for(int ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  } while (GetTickCount() < end);
}

}  // namespace tsf_host
