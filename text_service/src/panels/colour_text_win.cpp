#include "panels/colour_text_win.h"

namespace tarnel {
namespace {

using CreateD2dFactoryFn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
using CreateDWriteFactoryFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

struct Entries {
  CreateD2dFactoryFn create_d2d = nullptr;
  CreateDWriteFactoryFn create_dwrite = nullptr;
};

template <class Fn>
Fn system_entry(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Resolved once; the libraries stay loaded for the life of the process.
const Entries& entries() {
  static const Entries e{system_entry<CreateD2dFactoryFn>(L"d2d1.dll", "D2D1CreateFactory"),
                         system_entry<CreateDWriteFactoryFn>(L"dwrite.dll", "DWriteCreateFactory")};
  return e;
}

}  // namespace

ComPtr<ID2D1Factory> create_d2d_factory() {
  ComPtr<ID2D1Factory> factory;
  if (!entries().create_d2d ||
      FAILED(entries().create_d2d(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                  factory.put_void()))) {
    return {};
  }
  return factory;
}

ComPtr<IDWriteFactory> create_dwrite_factory() {
  IUnknown* unknown = nullptr;
  if (!entries().create_dwrite ||
      FAILED(entries().create_dwrite(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &unknown))) {
    return {};
  }
  return ComPtr<IDWriteFactory>::attach(static_cast<IDWriteFactory*>(unknown));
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

}  // namespace tarnel
