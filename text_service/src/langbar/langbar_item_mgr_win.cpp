/*
 * Puts the language-bar button on the thread manager's item manager and takes it off again.
 * Between the two calls, the manager, the sink cookie and the button are kept in the state's
 * cells. remove_langbar_button acts only on what those cells hold: a zero cookie means there is no
 * sink to unadvise, and a null button means there is no item to remove.
 */
#include "langbar/langbar_item_mgr_win.h"

#include <string>

#include "common/com_error_win.h"
#include "common/text_format.h"
#include "langbar/langbar_button_win.h"

namespace tarnel {

void add_langbar_button(TextServiceState& s, ITfThreadMgr* thread_mgr, ITfLangBarItemSink* sink) {
  HRESULT hr = S_OK;
  auto manager = ComPtr<ITfThreadMgr>(thread_mgr).as<ITfLangBarItemMgr>(IID_ITfLangBarItemMgr, &hr);
  if (!manager) {
    // The cast can yield nothing while hr still reports success; E_NOINTERFACE is logged in that
    // case.
    log_com_failure("LangBarItemMgr cast failed: ", FAILED(hr) ? hr : E_NOINTERFACE);
    return;
  }
  auto button = ComPtr<LangBarButton>::attach(new LangBarButton(mode_switch_of(s)));
  hr = manager->AddItem(button->item());
  if (FAILED(hr)) {
    log_com_failure("LangBarItemMgr::AddItem failed: ", hr);
    return;
  }
  DWORD cookie = 0;
  hr = manager->AdviseItemSink(sink, &cookie, guids::LangBarButton);
  if (FAILED(hr)) {
    log_com_failure("LangBarItemMgr::AdviseItemSink failed: ", hr);
    // A failed advise still leaves the button on the bar. Cookie 0 records that there is nothing
    // to unadvise later.
    cookie = 0;
  }
  s.langbar_mgr->set(manager);
  s.langbar_sink_cookie->set(cookie);
  s.langbar_button->set(ComPtr<ITfLangBarItem>(button->item()));
  write_stderr_line("[tarnel_tsf] LangBarItem registered (cookie=" + std::to_string(cookie) + ")");
}

void remove_langbar_button(TextServiceState& s) {
  ComPtr<ITfLangBarItemMgr> manager = s.langbar_mgr->get();
  if (manager) {
    const std::uint32_t cookie = s.langbar_sink_cookie->get();
    if (cookie != 0) {
      const HRESULT hr = manager->UnadviseItemSink(cookie);
      if (FAILED(hr)) log_com_failure("UnadviseItemSink failed: ", hr);
      s.langbar_sink_cookie->set(0);
    }
    if (ComPtr<ITfLangBarItem> button = s.langbar_button->get()) {
      const HRESULT hr = manager->RemoveItem(button.get());
      if (FAILED(hr)) log_com_failure("RemoveItem failed: ", hr);
    }
  }
  // The cells are cleared even when no manager was kept, so a later add starts from empty cells.
  s.langbar_button->set(nullptr);
  s.langbar_mgr->set(nullptr);
}

}  // namespace tarnel
