#include "panels/symbol_panel_paint_win.h"

#include <d2d1.h>
#include <dwrite.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/wide_win.h"
#include "panels/colour_text_win.h"
#include "panels/gdi_font_win.h"
#include "panels/popup_window_win.h"

namespace tarnel {
namespace {

using namespace symbols;

std::atomic<bool> g_direct2d_enabled{true};

constexpr COLORREF kGdiSelectedBackground = RGB(212, 228, 240);
constexpr COLORREF kGdiSelectedName = RGB(196, 127, 42);
constexpr COLORREF kGdiName = RGB(102, 102, 102);
constexpr COLORREF kGdiItem = RGB(51, 51, 51);
constexpr COLORREF kGdiGrid = RGB(221, 221, 221);
constexpr int kNameHeight = 16;
constexpr int kItemHeight = 18;

// The grid lines over `rows` visible rows, as (x1, y1, x2, y2).
template <class DrawLine>
void for_each_grid_line(int rows, DrawLine draw) {
  for (int k = 0; k <= rows; ++k) draw(kGridLeft, kMargin + kCellSize * k, kGridRight, kMargin + kCellSize * k);
  for (int x = kGridLeft; x <= kGridRight; x += kCellSize) draw(x, kMargin, x, kMargin + kCellSize * rows);
}

struct ViewItems {
  std::span<const SymbolCategory> categories;
  std::span<const std::string_view> visible;
  int rows = 0;  // visible grid rows
};

ViewItems items_for(const SymbolPanelView& view) {
  ViewItems out;
  out.categories = catalogue(view.kind);
  const auto items = out.categories[view.category].items;
  out.visible = visible_items(items, view.scroll);
  out.rows = visible_rows(row_count(items.size()), view.scroll);
  return out;
}

// Faces for the symbols the panel's font has no glyph for, in the order
// tried: Windows' symbol and math faces, then its Japanese and Korean faces
// for the CJK symbols and enclosed ideographs a Chinese face lacks.
constexpr const wchar_t* kSymbolFallbackFaces[] = {L"Segoe UI Symbol", L"Cambria Math", L"MS Gothic",
                                                   L"Malgun Gothic"};

// Which font of the chain (0 the panel's, then the fallbacks) draws each
// symbol, found once per process: a font can list a character and still
// draw nothing visible for it.
class FaceChoices {
 public:
  std::optional<std::uint8_t> find(const char* item) {
    std::lock_guard lock(mutex_);
    const auto it = chosen_.find(item);
    return it == chosen_.end() ? std::nullopt : std::optional<std::uint8_t>(it->second);
  }
  void store(const char* item, std::uint8_t face) {
    std::lock_guard lock(mutex_);
    chosen_[item] = face;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const char*, std::uint8_t> chosen_;  // the tables' items, by address
};

FaceChoices& face_choices() {
  static FaceChoices choices;
  return choices;
}

// White space has no ink in any font: it keeps the panel's font.
bool is_space(const std::wstring& text) {
  std::vector<WORD> types(text.size());
  if (!GetStringTypeW(CT_CTYPE1, text.c_str(), static_cast<int>(text.size()), types.data())) return false;
  return std::all_of(types.begin(), types.end(), [](WORD t) { return (t & C1_SPACE) != 0; });
}

// A small white-and-black surface on which a symbol is drawn to see whether
// a font puts any ink on the cell.
class InkProbe {
 public:
  InkProbe() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kCellSize;
    info.bmiHeader.biHeight = -kCellSize;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels_), nullptr, 0);
    if (dc_ && bitmap_) previous_ = SelectObject(dc_, bitmap_);
    if (dc_) SetBkMode(dc_, TRANSPARENT);
  }
  ~InkProbe() {
    if (previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  InkProbe(const InkProbe&) = delete;
  InkProbe& operator=(const InkProbe&) = delete;

  // Whether the font has a glyph for every character of the item (not the
  // missing-glyph box) and drawing them puts ink on the cell. True when
  // nothing can be probed: the font is then left to draw it.
  bool shows(HFONT font, const std::wstring& item) {
    if (!previous_ || !pixels_) return true;
    const HGDIOBJ old_font = SelectObject(dc_, font);
    std::vector<WORD> glyphs(item.size());
    const bool listed = GetGlyphIndicesW(dc_, item.c_str(), static_cast<int>(item.size()), glyphs.data(),
                                         GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                        std::find(glyphs.begin(), glyphs.end(), static_cast<WORD>(0xFFFF)) == glyphs.end();
    const bool shown = listed && draws_ink(item);
    SelectObject(dc_, old_font);
    return shown;
  }

 private:
  // Draws the item in black with the selected font and looks for ink.
  bool draws_ink(const std::wstring& item) {
    RECT cell{0, 0, kCellSize, kCellSize};
    FillRect(dc_, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTextW(dc_, item.c_str(), static_cast<int>(item.size()), &cell, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    GdiFlush();
    const std::uint32_t* end = pixels_ + kCellSize * kCellSize;
    return std::any_of(static_cast<const std::uint32_t*>(pixels_), end, [](std::uint32_t p) {
      return (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) < kInkLevel;
    });
  }

  static constexpr unsigned kInkLevel = 3 * 200;  // darker than a faint anti-aliased edge
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::uint32_t* pixels_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// Draws each symbol with the font of the chain that shows it: the panel's
// font (selected when this is made) or, for a symbol it does not draw, the
// first fallback face that does. Fallback fonts are made when first needed
// and kept for the paint.
class SymbolFonts {
 public:
  explicit SymbolFonts(HDC dc) : dc_(dc), font_(dc, kItemHeight) {
    fonts_[0] = static_cast<HFONT>(GetCurrentObject(dc_, OBJ_FONT));
  }
  ~SymbolFonts() {
    SelectObject(dc_, fonts_[0]);
    for (std::size_t i = 1; i < std::size(fonts_); ++i)
      if (fonts_[i]) DeleteObject(fonts_[i]);
  }
  SymbolFonts(const SymbolFonts&) = delete;
  SymbolFonts& operator=(const SymbolFonts&) = delete;

  void draw(RECT box, std::string_view item) {
    const std::wstring text = to_wide(item);
    if (HFONT font = font_at(face_for(item, text))) SelectObject(dc_, font);
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }

 private:
  std::uint8_t face_for(std::string_view item, const std::wstring& text) {
    if (const auto known = face_choices().find(item.data())) return *known;
    if (!probe_) probe_.emplace();
    std::uint8_t chosen = 0;  // none shows it (white space): the panel's font
    for (std::uint8_t i = 0; i < std::size(fonts_) && !is_space(text); ++i) {
      if (HFONT font = font_at(i); font && probe_->shows(font, text)) {
        chosen = i;
        break;
      }
    }
    face_choices().store(item.data(), chosen);
    return chosen;
  }

  HFONT font_at(std::size_t i) {
    if (!fonts_[i]) {
      fonts_[i] = CreateFontW(-kItemHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH,
                              kSymbolFallbackFaces[i - 1]);
    }
    return fonts_[i];
  }

  HDC dc_;
  SelectedFont font_;
  HFONT fonts_[1 + std::size(kSymbolFallbackFaces)] = {};
  std::optional<InkProbe> probe_;
};

// The footer: a line across the panel and the close control at its right.
void paint_gdi_footer(HDC dc, int height) {
  HPEN pen = CreatePen(PS_SOLID, 1, kGdiGrid);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const int line_y = height - kFooterHeight;
  MoveToEx(dc, kMargin, line_y, nullptr);
  LineTo(dc, kPanelWidth - kMargin, line_y);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  SelectedFont font = select_gdi_font(dc, kNameHeight);
  SetTextColor(dc, kGdiName);
  RECT box = rect_of(close_rect(height));
  const std::wstring label = to_wide(kCloseLabel);
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void paint_gdi(HWND hwnd, const SymbolPanelView& view) {
  const ViewItems v = items_for(view);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);

  {
    SelectedFont font = select_gdi_font(dc, kNameHeight);
    for (std::size_t i = 0; i < v.categories.size(); ++i) {
      RECT box = rect_of(category_rect(i));
      const bool selected = i == view.category;
      if (selected) {
        HBRUSH brush = CreateSolidBrush(kGdiSelectedBackground);
        FillRect(dc, &box, brush);
        DeleteObject(brush);
      }
      SetTextColor(dc, selected ? kGdiSelectedName : kGdiName);
      std::wstring name = to_wide(v.categories[i].name);
      DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
  }

  SetTextColor(dc, kGdiItem);
  const bool emoji = view.kind == PanelKind::Emoji;
  HPEN pen = CreatePen(PS_SOLID, 1, kGdiGrid);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  for_each_grid_line(v.rows, [dc](int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
  });
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  if (emoji) {
    SelectedFont font(dc, kItemHeight, kEmojiFace);
    for (std::size_t slot = 0; slot < v.visible.size(); ++slot)
      draw_gdi_emoji(dc, rect_of(cell_rect(slot)), to_wide(v.visible[slot]));
  } else {
    SymbolFonts fonts(dc);
    for (std::size_t slot = 0; slot < v.visible.size(); ++slot) fonts.draw(rect_of(cell_rect(slot)), v.visible[slot]);
  }
  paint_gdi_footer(dc, client.bottom - client.top);
  EndPaint(hwnd, &ps);
}

// This thread's Direct2D objects for the emoji painting, made for one window
// and reused by each of its paints, over the process's factories.
struct PanelRenderCache {
  HWND window = nullptr;
  ComPtr<ID2D1Factory> factory;
  ComPtr<ID2D1HwndRenderTarget> hwnd_target;
  ComPtr<ID2D1RenderTarget> target;
  ComPtr<ID2D1SolidColorBrush> black, grid_grey, text_grey, selected_text, selected_background;
  ComPtr<IDWriteFactory> dwrite;
  ComPtr<IDWriteTextFormat> item_format, name_format;
};

// Made at the first paint of a panel on the thread and given back with its
// window (release_symbol_panel_paint), never at thread exit, which would run
// under the loader lock.
thread_local PanelRenderCache* t_cache = nullptr;

D2D1_SIZE_U client_size(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return D2D1::SizeU(static_cast<UINT32>(std::max<LONG>(client.right - client.left, 1)),
                     static_cast<UINT32>(std::max<LONG>(client.bottom - client.top, 1)));
}

bool make_brush(ID2D1RenderTarget* target, float r, float g, float b, ComPtr<ID2D1SolidColorBrush>& out) {
  return SUCCEEDED(target->CreateSolidColorBrush(D2D1::ColorF(r, g, b, 1.0f), out.put()));
}

bool build_cache(PanelRenderCache& c, HWND hwnd) {
  c.factory = shared_d2d_factory();
  if (!c.factory) return false;
  // 96 DPI: one unit is one pixel, as everywhere else in the panel. With the
  // desktop's DPI a DPI-aware host would get a scaled drawing that no longer
  // matches the window's size or its click areas.
  const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
      96.0f, 96.0f);
  const D2D1_HWND_RENDER_TARGET_PROPERTIES hwnd_props =
      D2D1::HwndRenderTargetProperties(hwnd, client_size(hwnd), D2D1_PRESENT_OPTIONS_NONE);
  if (FAILED(c.factory->CreateHwndRenderTarget(&props, &hwnd_props, c.hwnd_target.put()))) return false;
  c.target = c.hwnd_target.as<ID2D1RenderTarget>(__uuidof(ID2D1RenderTarget));
  if (!c.target) return false;
  ID2D1RenderTarget* t = c.target.get();
  if (!make_brush(t, 0.0f, 0.0f, 0.0f, c.black) || !make_brush(t, 0.866f, 0.866f, 0.866f, c.grid_grey) ||
      !make_brush(t, 0.2f, 0.2f, 0.2f, c.text_grey) || !make_brush(t, 0.769f, 0.498f, 0.165f, c.selected_text) ||
      !make_brush(t, 0.957f, 0.894f, 0.831f, c.selected_background)) {
    return false;
  }
  c.dwrite = shared_dwrite_factory();
  if (!c.dwrite) return false;
  c.item_format = create_centred_format(c.dwrite.get(), kEmojiFace, 18.0f);
  c.name_format = create_centred_format(c.dwrite.get(), L"Microsoft YaHei", 16.0f);
  return c.item_format && c.name_format;
}

// The cache with a render target for this window, or none when Direct2D
// cannot be set up or has drawn an emoji blank (then the caller paints with GDI).
PanelRenderCache* render_cache_for(HWND hwnd) {
  if (!g_direct2d_enabled.load() || direct2d_draws_no_emoji()) return nullptr;
  if (!t_cache) t_cache = new PanelRenderCache;
  if (t_cache->target && t_cache->window == hwnd) return t_cache;
  *t_cache = PanelRenderCache{};
  if (!build_cache(*t_cache, hwnd)) {
    *t_cache = PanelRenderCache{};
    return nullptr;
  }
  t_cache->window = hwnd;
  return t_cache;
}

void paint_direct2d(HWND hwnd, PanelRenderCache& c, const SymbolPanelView& view) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
  const ViewItems v = items_for(view);
  ID2D1RenderTarget* t = c.target.get();
  c.hwnd_target->Resize(client_size(hwnd));
  t->BeginDraw();
  t->Clear(D2D1::ColorF(1.0f, 1.0f, 1.0f, 1.0f));
  for (std::size_t i = 0; i < v.categories.size(); ++i) {
    const screen::Area r = category_rect(i);
    const D2D1_RECT_F box = D2D1::RectF(r.left, r.top, r.right, r.bottom);
    const bool selected = i == view.category;
    if (selected) t->FillRectangle(box, c.selected_background.get());
    const std::wstring name = to_wide(v.categories[i].name);
    t->DrawText(name.c_str(), static_cast<UINT32>(name.size()), c.name_format.get(), box,
                selected ? c.selected_text.get() : c.text_grey.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
  }
  for_each_grid_line(v.rows, [&](int x1, int y1, int x2, int y2) {
    t->DrawLine(D2D1::Point2F(x1, y1), D2D1::Point2F(x2, y2), c.grid_grey.get(), 1.0f);
  });
  for (std::size_t slot = 0; slot < v.visible.size(); ++slot) {
    const screen::Area r = cell_rect(slot);
    draw_colour_text(t, c.dwrite.get(), c.item_format.get(), to_wide(v.visible[slot]), r.left, r.top, kCellSize,
                     kCellSize, c.black.get());
  }
  const int height = static_cast<int>(client_size(hwnd).height);
  const float line_y = static_cast<float>(height - kFooterHeight);
  t->DrawLine(D2D1::Point2F(kMargin, line_y), D2D1::Point2F(kPanelWidth - kMargin, line_y), c.grid_grey.get(), 1.0f);
  const screen::Area close = close_rect(height);
  const std::wstring label = to_wide(kCloseLabel);
  t->DrawText(label.c_str(), static_cast<UINT32>(label.size()), c.name_format.get(),
              D2D1::RectF(close.left, close.top, close.right, close.bottom), c.text_grey.get(),
              D2D1_DRAW_TEXT_OPTIONS_NONE);
  if (t->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) *t_cache = PanelRenderCache{};
}

}  // namespace

void paint_symbol_panel(HWND hwnd, const SymbolPanelView& view) {
  if (view.kind == PanelKind::Emoji) {
    if (PanelRenderCache* cache = render_cache_for(hwnd)) {
      paint_direct2d(hwnd, *cache, view);
      return;
    }
  }
  paint_gdi(hwnd, view);
}

void release_symbol_panel_paint(HWND hwnd) {
  if (t_cache && t_cache->window == hwnd) delete std::exchange(t_cache, nullptr);
}

void set_symbol_panel_direct2d(bool enabled) { g_direct2d_enabled.store(enabled); }

}  // namespace tarnel
