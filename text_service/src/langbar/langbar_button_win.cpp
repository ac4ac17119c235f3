/*
 * Implements the language-bar toggle button as a COM object. TSF asks it for its info, status,
 * text, tooltip and icon, and each answer reads the chinese_mode cell of the ModeSwitch target at
 * call time. OnClick flips the mode through switch_input_mode, updates the status bar and tells
 * the advised ITfLangBarItemSink to refresh. Only one sink is held, guarded by sink_mutex_, and
 * its cookie is guarded by a separate mutex. Every COM entry point turns an escaping exception
 * into an HRESULT.
 */
#include "langbar/langbar_button_win.h"

#include <cwchar>

#include "common/com_guard_win.h"
#include "common/own_module_win.h"
#include "common/text_format.h"
#include "status_bar/status_bar_win.h"

namespace tarnel {
namespace {

constexpr DWORD kStyleToggleInTray = 0x00040002;  // TF_LBI_STYLE_BTN_TOGGLE | TF_LBI_STYLE_SHOWNINTRAY
constexpr DWORD kStatusToggled = 0x00010000;      // TF_LBI_STATUS_BTN_TOGGLED

// Allocates a BSTR copy of the text. A null output pointer gives E_POINTER and a failed allocation
// gives E_OUTOFMEMORY.
HRESULT new_bstr(const wchar_t* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

LangBarButton::LangBarButton(ModeSwitch target) : target_(std::move(target)) {}

// ITfLangBarItem is handed out through the button base, the same pointer item() gives. Any other
// interface gets null here.
void* LangBarButton::query_interface(REFIID riid) {
  if (is_iid(riid, IID_ITfLangBarItem)) return item();
  if (is_iid(riid, __uuidof(ITfLangBarItemButton))) return static_cast<ITfLangBarItemButton*>(this);
  if (is_iid(riid, IID_ITfSource)) return static_cast<ITfSource*>(this);
  return nullptr;
}

HRESULT LangBarButton::GetInfo(TF_LANGBARITEMINFO* info) noexcept try {
  if (!info) return E_INVALIDARG;
  *info = TF_LANGBARITEMINFO{};
  info->clsidService = guids::CLSID_TextService;
  info->guidItem = guids::LangBarButton;
  info->dwStyle = kStyleToggleInTray;
  info->ulSort = 0;
  wcsncpy(info->szDescription, L"中英切换", TF_LBI_DESC_MAXLEN - 1);
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("LangBarButton::GetInfo");
}

HRESULT LangBarButton::GetStatus(DWORD* status) noexcept try {
  if (!status) return E_INVALIDARG;
  *status = target_.chinese_mode->get() ? kStatusToggled : 0;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("LangBarButton::GetStatus");
}

HRESULT LangBarButton::Show(BOOL) noexcept { return S_OK; }

HRESULT LangBarButton::GetTooltipString(BSTR* tooltip) noexcept try {
  return new_bstr(target_.chinese_mode->get() ? L"Tarnel IME - 中文模式" : L"Tarnel IME - 英文模式", tooltip);
} catch (...) {
  return hresult_of_current_exception("LangBarButton::GetTooltipString");
}

HRESULT LangBarButton::OnClick(TfLBIClick click, POINT, const RECT*) noexcept try {
  // Only a left click switches the mode; any other click returns S_OK without doing anything.
  if (click != TF_LBI_CLK_LEFT) return S_OK;
  const InputModes now = switch_input_mode(target_, false);
  show_input_modes(now.chinese, now.chinese_punct);
  // `now` holds the modes after the switch, so the mode before it is the negation of now.chinese.
  const bool was_chinese = !now.chinese;
  write_stderr_line(std::string("[langbar] OnClick LEFT: mode toggled (was_chinese=") +
                    (was_chinese ? "true" : "false") + ")");
  // The sink is copied under the lock and OnUpdate is called outside it. This way a callback into
  // AdviseSink or UnadviseSink during OnUpdate cannot deadlock on the non-recursive sink_mutex_.
  ComPtr<ITfLangBarItemSink> sink;
  {
    std::lock_guard<std::mutex> g(sink_mutex_);
    sink = sink_;
  }
  if (sink) sink->OnUpdate(0);
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("LangBarButton::OnClick");
}

HRESULT LangBarButton::InitMenu(ITfMenu*) noexcept { return S_OK; }

HRESULT LangBarButton::OnMenuSelect(UINT) noexcept { return S_OK; }

HRESULT LangBarButton::GetIcon(HICON* icon) noexcept try {
  if (!icon) return E_INVALIDARG;
  *icon = static_cast<HICON>(LoadImageW(own_module(), MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  if (!*icon) *icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("LangBarButton::GetIcon");
}

HRESULT LangBarButton::GetText(BSTR* text) noexcept try {
  return new_bstr(target_.chinese_mode->get() ? L"中" : L"英", text);
} catch (...) {
  return hresult_of_current_exception("LangBarButton::GetText");
}

HRESULT LangBarButton::AdviseSink(REFIID riid, IUnknown* punk, DWORD* cookie) noexcept try {
  // Only the item-sink interface is accepted. A second advise replaces the stored sink instead of
  // failing, and the cookie stays 1.
  if (!is_iid(riid, IID_ITfLangBarItemSink) || !punk) return E_INVALIDARG;
  ComPtr<ITfLangBarItemSink> sink;
  const HRESULT hr = punk->QueryInterface(IID_ITfLangBarItemSink, sink.put_void());
  if (FAILED(hr)) return hr;
  if (!sink) return E_POINTER;
  {
    std::lock_guard<std::mutex> g(sink_mutex_);
    std::swap(sink_, sink);  // the one stored before is released outside the lock
  }
  {
    std::lock_guard<std::mutex> g(cookie_mutex_);
    cookie_ = 1;
  }
  if (cookie) *cookie = 1;
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("LangBarButton::AdviseSink");
}

HRESULT LangBarButton::UnadviseSink(DWORD cookie) noexcept try {
  {
    std::lock_guard<std::mutex> g(cookie_mutex_);
    // A cookie_ of 0 means nothing is advised, so a repeated unadvise or a wrong cookie gets
    // E_INVALIDARG.
    if (cookie_ == 0 || cookie != cookie_) return E_INVALIDARG;
    cookie_ = 0;
  }
  ComPtr<ITfLangBarItemSink> old;
  {
    std::lock_guard<std::mutex> g(sink_mutex_);
    // The stored sink moves into `old`, which releases it when the method returns, outside the
    // lock.
    std::swap(sink_, old);
  }
  return S_OK;
} catch (...) {
  return hresult_of_current_exception("LangBarButton::UnadviseSink");
}

}  // namespace tarnel
