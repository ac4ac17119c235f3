// The text input processor: one object per activation request, with its own
// TextServiceState. Method bodies are spread over files named for what they
// handle: activation_win.cpp, key_sink_win.cpp, thread_mgr_sink_win.cpp,
// composition_sink_win.cpp; identity and the small interfaces in text_service_win.cpp.
#pragma once

#include <memory>

#include "common/com_object_win.h"
#include "panels/thread_relay_win.h"
#include "common/tsf_decl.h"
#include "state/text_service_state_win.h"

namespace tarnel {

class TextService final
    : public ComObject<TextService, ITfTextInputProcessorEx, ITfSource, ITfKeyEventSink,
                       ITfThreadMgrEventSink, ITfLangBarItemSink, ITfCompositionSink> {
 public:
  TextService();

  // Interfaces of this class besides the common ones; NULL when not answered.
  void* query_interface(REFIID riid);

  // ITfTextInputProcessor / ITfTextInputProcessorEx
  HRESULT STDMETHODCALLTYPE Activate(ITfThreadMgr* ptim, TfClientId tid) noexcept override;
  HRESULT STDMETHODCALLTYPE Deactivate() noexcept override;
  HRESULT STDMETHODCALLTYPE ActivateEx(ITfThreadMgr* ptim, TfClientId tid, DWORD flags) noexcept override;

  // ITfSource: keeps nothing, cookie 1.
  HRESULT STDMETHODCALLTYPE AdviseSink(REFIID riid, IUnknown* punk, DWORD* cookie) noexcept override;
  HRESULT STDMETHODCALLTYPE UnadviseSink(DWORD cookie) noexcept override;

  // ITfKeyEventSink
  HRESULT STDMETHODCALLTYPE OnSetFocus(BOOL foreground) noexcept override;
  HRESULT STDMETHODCALLTYPE OnTestKeyDown(ITfContext* pic, WPARAM wparam, LPARAM lparam,
                                          BOOL* eaten) noexcept override;
  HRESULT STDMETHODCALLTYPE OnTestKeyUp(ITfContext* pic, WPARAM wparam, LPARAM lparam,
                                        BOOL* eaten) noexcept override;
  HRESULT STDMETHODCALLTYPE OnKeyDown(ITfContext* pic, WPARAM wparam, LPARAM lparam,
                                      BOOL* eaten) noexcept override;
  HRESULT STDMETHODCALLTYPE OnKeyUp(ITfContext* pic, WPARAM wparam, LPARAM lparam,
                                    BOOL* eaten) noexcept override;
  HRESULT STDMETHODCALLTYPE OnPreservedKey(ITfContext* pic, REFGUID rguid, BOOL* eaten) noexcept override;

  // ITfThreadMgrEventSink
  HRESULT STDMETHODCALLTYPE OnInitDocumentMgr(ITfDocumentMgr* pdim) noexcept override;
  HRESULT STDMETHODCALLTYPE OnUninitDocumentMgr(ITfDocumentMgr* pdim) noexcept override;
  HRESULT STDMETHODCALLTYPE OnSetFocus(ITfDocumentMgr* focus, ITfDocumentMgr* prev_focus) noexcept override;
  HRESULT STDMETHODCALLTYPE OnPushContext(ITfContext* pic) noexcept override;
  HRESULT STDMETHODCALLTYPE OnPopContext(ITfContext* pic) noexcept override;

  // ITfLangBarItemSink
  HRESULT STDMETHODCALLTYPE OnUpdate(DWORD flags) noexcept override;

  // ITfCompositionSink
  HRESULT STDMETHODCALLTYPE OnCompositionTerminated(TfEditCookie ec_write,
                                                    ITfComposition* composition) noexcept override;

  // Shared body of Activate and ActivateEx.
  HRESULT activate_inner(ITfThreadMgr* ptim, TfClientId tid);

  TextServiceState& state() { return state_; }

  // Makes the relay of this service's thread (once) and publishes its window.
  void start_relay();
  // Withdraws and destroys the relay; on the thread that made it.
  void stop_relay();

  // This object's interface pointers, for advising sinks (no reference added).
  IUnknown* unknown() { return identity(); }
  ITfKeyEventSink* key_event_sink() { return static_cast<ITfKeyEventSink*>(this); }
  ITfThreadMgrEventSink* thread_mgr_event_sink() { return static_cast<ITfThreadMgrEventSink*>(this); }
  ITfLangBarItemSink* langbar_item_sink() { return static_cast<ITfLangBarItemSink*>(this); }
  ITfCompositionSink* composition_sink() { return static_cast<ITfCompositionSink*>(this); }

 private:
  ~TextService() override = default;

  TextServiceState state_;
  // Made at activation on the service's thread, destroyed at deactivation.
  std::unique_ptr<ThreadRelay> relay_;
};

// A new TextService with a fresh state (count 1).
TextService* make_text_service();

}  // namespace tarnel
