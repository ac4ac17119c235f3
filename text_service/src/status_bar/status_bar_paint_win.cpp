/*
 * Paints the bar with GDI on each WM_PAINT, then draws the emoji slot after EndPaint through its
 * own window DC. The emoji is rendered once per client height with Direct2D into a WIC bitmap,
 * giving a premultiplied BGRA cell. That cell is kept in a process-wide map and blitted on every
 * paint. When the emoji face has no colour, when rendering or blitting fails, or once a cell has
 * come out blank, GDI draws the glyph instead. A thread-local flag records which path the last
 * emoji took on the calling thread.
 */
#include "status_bar/status_bar_paint_win.h"

#include <wincodec.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "common/com_apartment_win.h"
#include "common/com_ptr_win.h"
#include "common/own_module_win.h"
#include "common/wide_win.h"
#include "panels/colour_text_win.h"
#include "panels/popup_window_win.h"

namespace tarnel {
namespace {

using namespace statusbar;

// RGB packs the three channels into a COLORREF.
COLORREF colour(Rgb c) { return RGB(c.r, c.g, c.b); }

// Per thread: each UI thread sees how its own last emoji was drawn.
thread_local bool g_emoji_by_direct2d = false;

HFONT make_font(const wchar_t* face) {
  // The negative height asks for a character height of 17 px.
  return CreateFontW(-17, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

void draw_centred(HDC dc, const screen::Area& box, const std::string& text, Rgb c) {
  RECT r = rect_of(box);
  const std::wstring wide = to_wide(text);
  SetTextColor(dc, colour(c));
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void draw_icon(HDC dc, int client_height) {
  // Icon resource 1 of this module; the system application icon stands in when it is missing.
  HICON icon = LoadIconW(own_module(), MAKEINTRESOURCEW(1));
  if (!icon) icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  // Icons from LoadIconW are shared: never destroyed.
  if (icon) DrawIconEx(dc, kIconX, icon_y(client_height), icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
}

void draw_separator(HDC dc, int client_height) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour(palette::kLine));
  // The old pen is put back before DeleteObject, so the pen is not deleted while the DC still has
  // it selected.
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, kGripRight, kSeparatorInset, nullptr);
  LineTo(dc, kGripRight, client_height - kSeparatorInset);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// ---- colour emoji -------------------------------------------------------

// A WIC imaging factory of the calling thread's apartment, for one render:
// cells are rendered once per height, so nothing is shared between threads
// and nothing outlives the call.
ComPtr<IWICImagingFactory> make_wic_factory() {
  ComPtr<IWICImagingFactory> wic;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                              wic.put_void())))
    return {};
  return wic;
}

enum class CellResult { kDrawn, kBlank, kFailed };

// Renders the emoji cell (38 x h, premultiplied BGRA, top-down) through
// Direct2D into `pixels`. A cell the glyph left blank (no glyph drawn, as
// under Wine with a colour font it cannot draw) is kBlank.
CellResult render_emoji_cell(int h, std::vector<std::uint8_t>& pixels) {
  // COM for this render only: the thread is left in the apartment it had.
  const ComApartment com;
  ComPtr<ID2D1Factory> d2d = shared_d2d_factory();
  ComPtr<IDWriteFactory> dwrite = shared_dwrite_factory();
  ComPtr<IWICImagingFactory> wic = make_wic_factory();
  // A failure is not cached: the next paint at the same height tries to render again.
  if (!d2d || !dwrite || !wic) return CellResult::kFailed;
  ComPtr<IWICBitmap> bitmap;
  if (FAILED(wic->CreateBitmap(kSlotWidth, h, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                               bitmap.put())))
    return CellResult::kFailed;
  // A software target over the WIC bitmap, so the pixels can be read back with CopyPixels.
  const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_SOFTWARE,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED));
  ComPtr<ID2D1RenderTarget> target;
  if (FAILED(d2d->CreateWicBitmapRenderTarget(bitmap.get(), &props, target.put()))) return CellResult::kFailed;
  ComPtr<ID2D1SolidColorBrush> brush;
  if (FAILED(target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0, 1), brush.put()))) return CellResult::kFailed;
  ComPtr<IDWriteTextFormat> format = create_centred_format(dwrite.get(), kEmojiFace, 18.0f);
  if (!format) return CellResult::kFailed;

  const Rgb bg = palette::kBackground;
  target->BeginDraw();
  // Cleared to the opaque background colour, scaled to 0..1, so an undrawn glyph leaves every
  // pixel identical.
  target->Clear(D2D1::ColorF(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f));
  const bool laid_out = draw_colour_text(target.get(), dwrite.get(), format.get(), to_wide(kEmojiText), 0, 0,
                                         static_cast<float>(kSlotWidth), static_cast<float>(h), brush.get());
  // EndDraw is called whether or not the layout worked, so BeginDraw is always paired before a
  // failure is returned.
  if (FAILED(target->EndDraw()) || !laid_out) return CellResult::kFailed;

  // Example: 38 × 4 = 152 bytes per row; at h 34 that is 5168 bytes.
  const UINT stride = kSlotWidth * 4;
  pixels.assign(static_cast<std::size_t>(stride) * h, 0);
  if (FAILED(bitmap->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data())))
    return CellResult::kFailed;
  // The cell is blank when every pixel equals the first, as it does when only the Clear above
  // reached the bitmap.
  const std::uint8_t first[4] = {pixels[0], pixels[1], pixels[2], pixels[3]};
  for (std::size_t i = 4; i < pixels.size(); i += 4)
    if (std::memcmp(&pixels[i], first, 4) != 0) return CellResult::kDrawn;
  return CellResult::kBlank;
}

// Copies the cell into a DIB section and blits it to (148, 0).
bool blit_cell(HDC dc, int h, const std::vector<std::uint8_t>& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = kSlotWidth;
  // A negative height makes the DIB top-down, matching the row order of the copied cell.
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    return false;
  }
  std::memcpy(bits, pixels.data(), pixels.size());
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) {
    DeleteObject(dib);
    return false;
  }
  HGDIOBJ old = SelectObject(memory, dib);
  // slot_box(3, h).left is 34 + 3 × 38 = 148.
  const bool ok = BitBlt(dc, slot_box(kEmojiSlot, h).left, 0, kSlotWidth, h, memory, 0, 0, SRCCOPY) != 0;
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(dib);
  return ok;
}

void draw_emoji_with_gdi(HDC dc, int h) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour(palette::kText));
  HFONT font = make_font(kEmojiFace);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  draw_gdi_emoji(dc, rect_of(slot_box(kEmojiSlot, h)), to_wide(kEmojiText));
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
}

void paint_emoji(HWND hwnd, int h) {
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  // Clamped to at least 1, so the cell and its cache key always have a height of 1 or more.
  h = h < 1 ? 1 : h;
  const std::vector<std::uint8_t>* cell = emoji_by_direct2d() ? direct2d_emoji_cell(h) : nullptr;
  // True only when a cell exists and the blit succeeds; otherwise GDI draws the emoji.
  g_emoji_by_direct2d = cell && blit_cell(dc, h, *cell);
  if (!g_emoji_by_direct2d) draw_emoji_with_gdi(dc, h);
  ReleaseDC(hwnd, dc);
}

}  // namespace

// Once a blank cell has been noted, this stays false for the rest of the process.
bool emoji_by_direct2d() { return emoji_face_has_colour() && !direct2d_draws_no_emoji(); }

const std::vector<std::uint8_t>* direct2d_emoji_cell(int h) {
  // Nodes of a map stay where they are: the cells handed out stay valid.
  static std::mutex mutex;
  static std::map<int, std::vector<std::uint8_t>> cells;
  // The lock is held through rendering, so threads asking for the same height at once render it
  // only once.
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto it = cells.find(h); it != cells.end()) return &it->second;
  std::vector<std::uint8_t> pixels;
  switch (render_emoji_cell(h, pixels)) {
    case CellResult::kDrawn:
      // emplace returns an iterator to the map node, whose address stays fixed while later heights
      // are added.
      return &cells.emplace(h, std::move(pixels)).first->second;
    case CellResult::kBlank:
      // Marks Direct2D as drawing no emoji, so emoji_by_direct2d is false from then on.
      note_direct2d_drew_no_emoji();
      return nullptr;
    case CellResult::kFailed:
      return nullptr;
  }
  // Reached only for a value outside CellResult.
  return nullptr;
}

bool last_emoji_drawn_by_direct2d() { return g_emoji_by_direct2d; }

void paint_status_bar(HWND hwnd, const BarModes& modes, const std::optional<std::vector<PluginSpec>>& buttons) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  // The client height sizes every slot box, the icon position and the emoji cell.
  const int h = client.bottom - client.top;

  HBRUSH background = CreateSolidBrush(colour(palette::kBackground));
  FillRect(dc, &client, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  draw_icon(dc, h);
  draw_separator(dc, h);

  HFONT font = make_font(L"Microsoft YaHei UI");
  HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // Slot 3 is left to paint_emoji below.
    if (slot == kEmojiSlot) continue;
    const SlotLook look = slot_look(slot, modes);
    draw_centred(dc, slot_box(slot, h), look.text, look.colour);
  }
  if (buttons) {
    for (std::size_t j = 0; j < buttons->size(); ++j)
      draw_centred(dc, plugin_box(j, h), (*buttons)[j].button.value_or(""), palette::kText);
  }
  if (old_font) SelectObject(dc, old_font);
  if (font) DeleteObject(font);
  EndPaint(hwnd, &ps);

  // The emoji is drawn after EndPaint through its own DC, over the background already filled
  // there.
  paint_emoji(hwnd, h);
}

}  // namespace tarnel
