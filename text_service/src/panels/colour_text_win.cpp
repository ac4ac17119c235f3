#include "panels/colour_text_win.h"

#include <dwrite_2.h>
#include <usp10.h>

#include <atomic>
#include <utility>

namespace tarnel {
namespace {

using CreateD2dFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
using CreateDWriteFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

template <class Fn>
Fn system_entry(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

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

class FactoriesLock {
 public:
  FactoriesLock() { AcquireSRWLockExclusive(&g_factories.lock); }
  ~FactoriesLock() { ReleaseSRWLockExclusive(&g_factories.lock); }
  FactoriesLock(const FactoriesLock&) = delete;
  FactoriesLock& operator=(const FactoriesLock&) = delete;
};

IDWriteFactory* make_dwrite_factory() {
  const auto create = system_entry<CreateDWriteFactoryFn>(L"dwrite.dll", "DWriteCreateFactory");
  IUnknown* factory = nullptr;
  if (!create || FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &factory))) return nullptr;
  return static_cast<IDWriteFactory*>(factory);
}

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

std::atomic<bool> g_direct2d_drew_no_emoji{false};

// Uniscribe's entries, from the system folder like Direct2D and DirectWrite: a
// static import would be looked for along the host program's search path.
using AnalyseFn = decltype(&ScriptStringAnalyse);
using FreeFn = decltype(&ScriptStringFree);
using SizeFn = decltype(&ScriptString_pSize);
using OutFn = decltype(&ScriptStringOut);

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
  ScriptString(HDC dc, std::wstring_view text) {
    const int n = static_cast<int>(text.size());
    if (n == 0 || !usp_.ok() || FAILED(usp_.analyse(dc, text.data(), n, n * 3 / 2 + 16, -1, SSA_GLYPHS | SSA_FALLBACK, 0,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, &analysis_))) {
      analysis_ = nullptr;
    }
  }
  ~ScriptString() {
    if (analysis_) usp_.free(&analysis_);
  }
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;

  // Draws the string centred in `box`, clipped to it; false when it cannot.
  bool paint_centred(const RECT& box) {
    const SIZE* size = analysis_ ? usp_.size(analysis_) : nullptr;
    if (!size) return false;
    const int x = box.left + (box.right - box.left - size->cx) / 2;
    const int y = box.top + (box.bottom - box.top - size->cy) / 2;
    return SUCCEEDED(usp_.out(analysis_, x, y, ETO_CLIPPED, &box, 0, 0, FALSE));
  }

 private:
  const Uniscribe& usp_ = uniscribe();
  SCRIPT_STRING_ANALYSIS analysis_ = nullptr;
};

}  // namespace

namespace {

// One factory of the process, made by `make` at the first call.
template <class Factory>
ComPtr<Factory> shared_factory(Factory*& slot, bool& made, Factory* (*make)()) {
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

void release_shared_factories() {
  const FactoriesLock lock;
  if (ID2D1Factory* d2d = std::exchange(g_factories.d2d, nullptr)) d2d->Release();
  if (IDWriteFactory* dwrite = std::exchange(g_factories.dwrite, nullptr)) dwrite->Release();
  g_factories.d2d_made = g_factories.dwrite_made = false;
}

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

bool emoji_face_has_colour() {
  static const bool colour = is_colour_emoji_font();
  return colour;
}

void note_direct2d_drew_no_emoji() { g_direct2d_drew_no_emoji.store(true); }

bool direct2d_draws_no_emoji() { return g_direct2d_drew_no_emoji.load(); }

void draw_gdi_emoji(HDC dc, const RECT& box, std::wstring_view text) {
  if (ScriptString(dc, text).paint_centred(box)) return;
  RECT r = box;
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace tarnel
