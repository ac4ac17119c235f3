/*
 * Draws text into a GDI device context, with emoji in colour where the system allows. The Direct2D
 * and DirectWrite factories are loaded from the system folder and shared by the whole process
 * under one lock. draw_colour_line binds a Direct2D DC target to a box and draws a one-line
 * DirectWrite layout in which surrogate pairs use the emoji face. draw_gdi_emoji is a separate
 * path that paints through Uniscribe and falls back to DrawTextW. release_shared_factories drops
 * the factories, and a later use makes them again.
 */
#include "panels/colour_text_win.h"

#include <dwrite_2.h>
#include <usp10.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace tarnel {
namespace {

using CreateD2dFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
using CreateDWriteFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// Loads only from the system folder, so a same-named DLL on the host program's search path is
// never used. The module handle is neither kept nor freed here. The result is null when the DLL or
// the entry is missing.
template <class Fn>
Fn system_entry(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The multi-threaded factory type lets one shared factory serve any drawing thread; the result is
// null on any failure.
ID2D1Factory* make_d2d_factory() {
  const auto create = system_entry<CreateD2dFactoryFn>(L"d2d1.dll", "D2D1CreateFactory");
  void* factory = nullptr;
  if (!create || FAILED(create(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), nullptr, &factory)))
    return nullptr;
  return static_cast<ID2D1Factory*>(factory);
}

// The process's factories, each made at its first use. Plain pointers and a
// slim lock, so that nothing runs for them at process exit, when the system
// libraries they live in may already be detached; release_shared_factories
// gives them back when the library may be unloaded.
struct SharedFactories {
  SRWLOCK lock = SRWLOCK_INIT;
  ID2D1Factory* d2d = nullptr;
  IDWriteFactory* dwrite = nullptr;
  bool d2d_made = false;  // tried, whatever came of it
  bool dwrite_made = false;
};
SharedFactories g_factories;

// Every read or change of the factory slots and their flags holds this exclusive lock for its
// scope.
class FactoriesLock {
 public:
  FactoriesLock() { AcquireSRWLockExclusive(&g_factories.lock); }
  ~FactoriesLock() { ReleaseSRWLockExclusive(&g_factories.lock); }
  FactoriesLock(const FactoriesLock&) = delete;
  FactoriesLock& operator=(const FactoriesLock&) = delete;
};

// The shared factory type draws on the system's common font state; the result is null on any
// failure.
IDWriteFactory* make_dwrite_factory() {
  const auto create = system_entry<CreateDWriteFactoryFn>(L"dwrite.dll", "DWriteCreateFactory");
  IUnknown* factory = nullptr;
  if (!create || FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &factory))) return nullptr;
  return static_cast<IDWriteFactory*>(factory);
}

// Gives true only when kEmojiFace is a system font family whose normal font holds U+1F600 and
// whose face reports IsColorFont through IDWriteFontFace2. Any failed step gives false, including
// a system without that interface.
bool is_colour_emoji_font() {
  ComPtr<IDWriteFactory> dwrite = shared_dwrite_factory();
  ComPtr<IDWriteFontCollection> fonts;
  if (!dwrite || FAILED(dwrite->GetSystemFontCollection(fonts.put(), FALSE))) return false;
  UINT32 index = 0;
  BOOL exists = FALSE;
  if (FAILED(fonts->FindFamilyName(kEmojiFace, &index, &exists)) || !exists) return false;
  ComPtr<IDWriteFontFamily> family;
  ComPtr<IDWriteFont> font;
  if (FAILED(fonts->GetFontFamily(index, family.put())) ||
      FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                          DWRITE_FONT_STYLE_NORMAL, font.put()))) {
    return false;
  }
  BOOL has = FALSE;
  ComPtr<IDWriteFontFace> face;
  if (FAILED(font->HasCharacter(0x1F600, &has)) || !has || FAILED(font->CreateFontFace(face.put()))) return false;
  ComPtr<IDWriteFontFace2> colour_face = face.as<IDWriteFontFace2>(__uuidof(IDWriteFontFace2));
  return colour_face && colour_face->IsColorFont();
}

// Set by note_direct2d_drew_no_emoji and never cleared, so after the first report every
// draw_colour_line returns false at once.
std::atomic<bool> g_direct2d_drew_no_emoji{false};

// Uniscribe's entries, from the system folder like Direct2D and DirectWrite: a
// static import would be looked for along the host program's search path.
using AnalyseFn = decltype(&ScriptStringAnalyse);
using FreeFn = decltype(&ScriptStringFree);
using SizeFn = decltype(&ScriptString_pSize);
using OutFn = decltype(&ScriptStringOut);

// The four lookups run when the static in uniscribe() is first made. ok() is false if any entry is
// missing, and ScriptString then analyses nothing.
struct Uniscribe {
  AnalyseFn analyse = system_entry<AnalyseFn>(L"usp10.dll", "ScriptStringAnalyse");
  FreeFn free = system_entry<FreeFn>(L"usp10.dll", "ScriptStringFree");
  SizeFn size = system_entry<SizeFn>(L"usp10.dll", "ScriptString_pSize");
  OutFn out = system_entry<OutFn>(L"usp10.dll", "ScriptStringOut");
  bool ok() const { return analyse && free && size && out; }
};

const Uniscribe& uniscribe() {
  static const Uniscribe entries;
  return entries;
}

// One Uniscribe analysis of a string on a DC, freed with the object.
class ScriptString {
 public:
  // The glyph buffer allows 1.5 glyphs per character plus 16, so 10 characters give 31. A charset
  // of -1 marks a Unicode string, and SSA_FALLBACK lets other fonts supply missing characters.
  // Empty text or a failed analysis leaves analysis_ null.
  ScriptString(HDC dc, std::wstring_view text) {
    const int n = static_cast<int>(text.size());
    if (n == 0 || !usp_.ok() || FAILED(usp_.analyse(dc, text.data(), n, n * 3 / 2 + 16, -1, SSA_GLYPHS | SSA_FALLBACK, 0,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, &analysis_))) {
      analysis_ = nullptr;
    }
  }
  // Only a successful analysis is freed.
  ~ScriptString() {
    if (analysis_) usp_.free(&analysis_);
  }
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;

  // Draws the string centred in `box`, clipped to it; false when it cannot.
  bool paint_centred(const RECT& box) {
    // Centring uses integer halves: a 100-wide box and a 30-wide string start at left + 35. A
    // string wider than the box gets a negative offset and is cut by ETO_CLIPPED.
    const SIZE* size = analysis_ ? usp_.size(analysis_) : nullptr;
    if (!size) return false;
    const int x = box.left + (box.right - box.left - size->cx) / 2;
    const int y = box.top + (box.bottom - box.top - size->cy) / 2;
    return SUCCEEDED(usp_.out(analysis_, x, y, ETO_CLIPPED, &box, 0, 0, FALSE));
  }

 private:
  // Set by its default initialiser before the constructor body calls through it.
  const Uniscribe& usp_ = uniscribe();
  SCRIPT_STRING_ANALYSIS analysis_ = nullptr;
};

}  // namespace

namespace {

// One factory of the process, made by `make` at the first call.
template <class Factory>
ComPtr<Factory> shared_factory(Factory*& slot, bool& made, Factory* (*make)()) {
  // The lock is held while make runs, so callers racing on first use create one factory. made is
  // set even when make returns null, so a failed creation is not retried until
  // release_shared_factories resets it.
  const FactoriesLock lock;
  if (!made) {
    slot = make();
    made = true;
  }
  return ComPtr<Factory>(slot);
}

}  // namespace

ComPtr<ID2D1Factory> shared_d2d_factory() {
  return shared_factory(g_factories.d2d, g_factories.d2d_made, make_d2d_factory);
}

ComPtr<IDWriteFactory> shared_dwrite_factory() {
  return shared_factory(g_factories.dwrite, g_factories.dwrite_made, make_dwrite_factory);
}

// Clears both slots and both made flags under the lock, so the next shared_*_factory call creates
// fresh factories.
void release_shared_factories() {
  const FactoriesLock lock;
  if (ID2D1Factory* d2d = std::exchange(g_factories.d2d, nullptr)) d2d->Release();
  if (IDWriteFactory* dwrite = std::exchange(g_factories.dwrite, nullptr)) dwrite->Release();
  g_factories.d2d_made = g_factories.dwrite_made = false;
}

// Returns an empty pointer when no factory is given or creation fails. The text is centred on both
// axes, and the zh-cn locale is passed for DirectWrite's locale-dependent glyph and fallback
// choices.
ComPtr<IDWriteTextFormat> create_centred_format(IDWriteFactory* factory, const wchar_t* family, float size) {
  ComPtr<IDWriteTextFormat> format;
  if (!factory || FAILED(factory->CreateTextFormat(family, nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                   DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                                   L"zh-cn", format.put()))) {
    return {};
  }
  format->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
  format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  return format;
}

// factory and format must be non-null. The text is laid out in width x height at (left, top) with
// colour glyphs enabled, and false comes only from a failed layout.
bool draw_colour_text(ID2D1RenderTarget* target, IDWriteFactory* factory, IDWriteTextFormat* format,
                      std::wstring_view text, float left, float top, float width, float height,
                      ID2D1Brush* brush) {
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(factory->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format, width, height,
                                       layout.put()))) {
    return false;
  }
  target->DrawTextLayout(D2D1::Point2F(left, top), layout.get(), brush, D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
  return true;
}

// A high surrogate alone decides, so an unpaired one also counts.
bool holds_supplementary(std::wstring_view text) {
  return std::any_of(text.begin(), text.end(), [](wchar_t c) { return IS_HIGH_SURROGATE(c); });
}

namespace {

// The colour is opaque, with each 0–255 channel scaled to 0–1: 255 gives 1.0 and 128 about 0.502.
D2D1_COLOR_F colour_f(Rgb c) { return D2D1::ColorF(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

// A one-line layout of `text` in width x height: aligned as asked, centred in
// its height, cut with an ellipsis; the surrogate pairs from the emoji face.
ComPtr<IDWriteTextLayout> line_layout(IDWriteFactory* dwrite, std::wstring_view text, const wchar_t* family, float size,
                                      float width, float height, DWRITE_TEXT_ALIGNMENT alignment) {
  ComPtr<IDWriteTextFormat> format;
  if (FAILED(dwrite->CreateTextFormat(family, nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                      DWRITE_FONT_STRETCH_NORMAL, size, L"zh-cn", format.put())))
    return {};
  format->SetTextAlignment(alignment);
  format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  ComPtr<IDWriteInlineObject> ellipsis;
  // The ellipsis trims at character granularity. Trimming is set only if the sign can be made;
  // otherwise the line is laid out untrimmed.
  const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
  if (SUCCEEDED(dwrite->CreateEllipsisTrimmingSign(format.get(), ellipsis.put())))
    format->SetTrimming(&trimming, ellipsis.get());
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(dwrite->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), format.get(), width, height,
                                      layout.put())))
    return {};
  // i + 1 < size leaves out a high surrogate in the last position, whose range of 2 would pass the
  // end. For "A" followed by one pair, the pair starts at 1 and gets range {1, 2}.
  for (UINT32 i = 0; i + 1 < text.size(); ++i) {
    if (IS_HIGH_SURROGATE(text[i])) layout->SetFontFamilyName(kEmojiFace, DWRITE_TEXT_RANGE{i, 2});
  }
  return layout;
}

}  // namespace

// Gives false without drawing when Direct2D was reported to draw no emoji, the box is empty, or a
// factory, target, brush or layout cannot be made. Binding the target to box puts the origin at
// its top-left, and the clear fills the whole box with background. At 96 DPI one unit is one
// pixel. The result is EndDraw's, so a failure during drawing also gives false.
bool draw_colour_line(HDC dc, const RECT& box, std::wstring_view text, const wchar_t* family, float size, Rgb colour,
                      Rgb background, DWRITE_TEXT_ALIGNMENT alignment) {
  if (direct2d_draws_no_emoji() || box.right <= box.left || box.bottom <= box.top) return false;
  ComPtr<ID2D1Factory> d2d = shared_d2d_factory();
  ComPtr<IDWriteFactory> dwrite = shared_dwrite_factory();
  if (!d2d || !dwrite) return false;
  const D2D1_RENDER_TARGET_PROPERTIES props = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE), 96.0f,
      96.0f);
  ComPtr<ID2D1DCRenderTarget> target;
  if (FAILED(d2d->CreateDCRenderTarget(&props, target.put())) || FAILED(target->BindDC(dc, &box))) return false;
  ComPtr<ID2D1SolidColorBrush> brush;
  if (FAILED(target->CreateSolidColorBrush(colour_f(colour), brush.put()))) return false;
  const float width = static_cast<float>(box.right - box.left), height = static_cast<float>(box.bottom - box.top);
  ComPtr<IDWriteTextLayout> layout = line_layout(dwrite.get(), text, family, size, width, height, alignment);
  if (!layout) return false;
  target->BeginDraw();
  target->Clear(colour_f(background));
  target->DrawTextLayout(D2D1::Point2F(0, 0), layout.get(), brush.get(), D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
  return SUCCEEDED(target->EndDraw());
}

// Computed once at the first call and kept for the process, even across release_shared_factories.
bool emoji_face_has_colour() {
  static const bool colour = is_colour_emoji_font();
  return colour;
}

void note_direct2d_drew_no_emoji() { g_direct2d_drew_no_emoji.store(true); }

bool direct2d_draws_no_emoji() { return g_direct2d_drew_no_emoji.load(); }

// Uniscribe is tried first for its font fallback. If analysis or drawing fails, DrawTextW centres
// the text as a single line in a copy of box, since it takes a non-const rectangle.
void draw_gdi_emoji(HDC dc, const RECT& box, std::wstring_view text) {
  if (ScriptString(dc, text).paint_centred(box)) return;
  RECT r = box;
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace tarnel
