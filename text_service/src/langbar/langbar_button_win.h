// The text service's toggle button on the language bar: "中" in Chinese mode,
// "英" in English mode; a left click switches the mode as the status bar's
// 中/英 does (an open composition ends at once), the punctuation width left
// as it was.
#pragma once

#include <mutex>

#include "common/com_object_win.h"
#include "common/com_ptr_win.h"
#include "common/tsf_decl.h"
#include "state/cell.h"
#include "status_bar/mode_switch_win.h"

namespace tarnel {

class LangBarButton final : public ComObject<LangBarButton, ITfLangBarItemButton, ITfSource> {
 public:
  explicit LangBarButton(ModeSwitch target);

  void* query_interface(REFIID riid);

  // ITfLangBarItem
  HRESULT STDMETHODCALLTYPE GetInfo(TF_LANGBARITEMINFO* info) noexcept override;
  HRESULT STDMETHODCALLTYPE GetStatus(DWORD* status) noexcept override;
  HRESULT STDMETHODCALLTYPE Show(BOOL show) noexcept override;
  HRESULT STDMETHODCALLTYPE GetTooltipString(BSTR* tooltip) noexcept override;
  // ITfLangBarItemButton
  HRESULT STDMETHODCALLTYPE OnClick(TfLBIClick click, POINT pt, const RECT* area) noexcept override;
  HRESULT STDMETHODCALLTYPE InitMenu(ITfMenu* menu) noexcept override;
  HRESULT STDMETHODCALLTYPE OnMenuSelect(UINT id) noexcept override;
  HRESULT STDMETHODCALLTYPE GetIcon(HICON* icon) noexcept override;
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) noexcept override;
  // ITfSource: one ITfLangBarItemSink, cookie 1.
  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown* punk, DWORD* cookie) noexcept override;
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) noexcept override;

  ITfLangBarItem* item() { return static_cast<ITfLangBarItem*>(static_cast<ITfLangBarItemButton*>(this)); }

 private:
  ~LangBarButton() override = default;

  ModeSwitch target_;
  std::mutex sink_mutex_;
  ComPtr<ITfLangBarItemSink> sink_;
  std::mutex cookie_mutex_;
  DWORD cookie_ = 0;
};

}  // namespace tarnel
