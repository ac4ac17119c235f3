#include "panels/colour_text_win.h"

namespace tarnel {

ComPtr<IDWriteFactory> create_dwrite_factory() {
  ComPtr<IDWriteFactory> factory;
  IUnknown* unknown = nullptr;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &unknown))) return {};
  factory = ComPtr<IDWriteFactory>::attach(static_cast<IDWriteFactory*>(unknown));
  return factory;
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
