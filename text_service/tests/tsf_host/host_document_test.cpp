// The test host's own document model: the text service's tests rely on it.
#include <gtest/gtest.h>

#include <functional>

#include "host_document.h"
#include "host_thread_mgr.h"

namespace tsf_host {
namespace {

// An edit session that runs a function with its cookie.
class Session final : public HostObject<Session, ITfEditSession> {
 public:
  explicit Session(std::function<HRESULT(TfEditCookie)> fn) : fn_(std::move(fn)) {}
  IUnknown* identity() { return static_cast<ITfEditSession*>(this); }
  void* find_interface(REFIID riid) { return riid == IID_ITfEditSession ? identity() : nullptr; }
  HRESULT STDMETHODCALLTYPE DoEditSession(TfEditCookie ec) override { return fn_(ec); }

 private:
  std::function<HRESULT(TfEditCookie)> fn_;
};

// Runs a session as the text service does while it handles a key.
HRESULT run(Context& ctx, DWORD flags, std::function<HRESULT(TfEditCookie)> fn) {
  auto session = ComPtr<Session>::attach(new Session(std::move(fn)));
  HRESULT inner = E_FAIL;
  set_handling_key_event(true);
  const HRESULT hr = ctx.RequestEditSession(1, session.get(), flags, &inner);
  set_handling_key_event(false);
  return FAILED(hr) ? hr : inner;
}

TEST(HostDocument, SynchronousSessionsOnlyWhileAKeyIsHandled) {
  auto ctx = ComPtr<Context>::attach(new Context());
  int runs = 0;
  auto session = ComPtr<Session>::attach(new Session([&](TfEditCookie) {
    ++runs;
    return S_OK;
  }));
  // Outside key handling TSF answers S_OK and leaves TF_E_SYNCHRONOUS.
  HRESULT inner = E_FAIL;
  EXPECT_EQ(ctx->RequestEditSession(1, session.get(), TF_ES_SYNC | TF_ES_READWRITE, &inner), S_OK);
  EXPECT_EQ(inner, TF_E_SYNCHRONOUS);
  EXPECT_EQ(ctx->refused_sync_sessions, 1);
  // An asynchronous request waits until the application lets go of the document.
  EXPECT_EQ(ctx->RequestEditSession(1, session.get(), TF_ES_ASYNC | TF_ES_READWRITE, &inner), S_OK);
  EXPECT_EQ(inner, TF_S_ASYNC);
  EXPECT_EQ(runs, 0);
  run_async_sessions();
  EXPECT_EQ(runs, 1);
  run_async_sessions();
  EXPECT_EQ(runs, 1);
  // While a key is handled both run at once.
  EXPECT_EQ(run(*ctx.get(), TF_ES_SYNC | TF_ES_READ, [&](TfEditCookie) { return ++runs, S_OK; }), S_OK);
  EXPECT_EQ(runs, 2);
}

TEST(HostThreadMgr, HoldsSeveralEventSinks) {
  class Sink final : public HostObject<Sink, ITfThreadMgrEventSink> {
   public:
    IUnknown* identity() { return static_cast<ITfThreadMgrEventSink*>(this); }
    void* find_interface(REFIID riid) { return riid == IID_ITfThreadMgrEventSink ? identity() : nullptr; }
    TSF_HOST_NOTIMPL(OnInitDocumentMgr(ITfDocumentMgr*))
    TSF_HOST_NOTIMPL(OnUninitDocumentMgr(ITfDocumentMgr*))
    TSF_HOST_NOTIMPL(OnSetFocus(ITfDocumentMgr*, ITfDocumentMgr*))
    TSF_HOST_NOTIMPL(OnPushContext(ITfContext*))
    TSF_HOST_NOTIMPL(OnPopContext(ITfContext*))
  };
  auto mgr = ComPtr<ThreadMgr>::attach(new ThreadMgr());
  auto a = ComPtr<Sink>::attach(new Sink());
  auto b = ComPtr<Sink>::attach(new Sink());
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(mgr->AdviseSink(IID_ITfThreadMgrEventSink, a->identity(), &ca), S_OK);
  ASSERT_EQ(mgr->AdviseSink(IID_ITfThreadMgrEventSink, b->identity(), &cb), S_OK);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(mgr->thread_sinks.size(), 2u);
  EXPECT_EQ(mgr->UnadviseSink(ca), S_OK);
  EXPECT_NE(mgr->UnadviseSink(ca), S_OK);  // already gone
  ASSERT_EQ(mgr->thread_sinks.size(), 1u);
  EXPECT_EQ(mgr->thread_sinks[0].cookie, cb);
  EXPECT_EQ(mgr->UnadviseSink(cb), S_OK);
  EXPECT_TRUE(mgr->thread_sinks.empty());
}

TEST(HostDocument, WritesNeedAReadWriteSession) {
  auto ctx = ComPtr<Context>::attach(new Context());
  ctx->set_text(u"abc", 3);
  ComPtr<ITfRange> start;
  TfEditCookie kept = 0;
  EXPECT_EQ(run(*ctx.get(), TF_ES_SYNC | TF_ES_READ,
                [&](TfEditCookie ec) {
                  kept = ec;
                  ctx->GetStart(ec, start.put());
                  return start->SetText(ec, 0, L"x", 1);
                }),
            TF_E_NOLOCK);
  EXPECT_EQ(start->SetText(kept, 0, L"x", 1), TF_E_NOLOCK);  // the session is over
  EXPECT_EQ(ctx->text_utf8(), "abc");
  EXPECT_EQ(run(*ctx.get(), TF_ES_SYNC | TF_ES_READWRITE,
                [&](TfEditCookie ec) { return start->SetText(ec, 0, L"x", 1); }),
            S_OK);
  EXPECT_EQ(ctx->text_utf8(), "xabc");
  EXPECT_EQ(ctx->caret(), 4);  // the selection moved with the edit
}

TEST(HostDocument, CompositionRangeFollowsItsText) {
  auto ctx = ComPtr<Context>::attach(new Context());
  ctx->set_text(u"[]", 1);
  ComPtr<ITfComposition> composition;
  ASSERT_EQ(run(*ctx.get(), TF_ES_SYNC | TF_ES_READWRITE,
                [&](TfEditCookie ec) {
                  TF_SELECTION sel{};
                  ULONG n = 0;
                  ctx->GetSelection(ec, TF_DEFAULT_SELECTION, 1, &sel, &n);
                  auto range = ComPtr<ITfRange>::attach(sel.range);
                  HRESULT hr = ctx->StartComposition(ec, range.get(), nullptr, composition.put());
                  ComPtr<ITfRange> own;
                  composition->GetRange(own.put());
                  own->SetText(ec, 0, L"ni", 2);
                  composition->GetRange(own.put());
                  own->SetText(ec, 0, L"nihao", 5);
                  return hr;
                }),
            S_OK);
  EXPECT_EQ(ctx->text_utf8(), "[nihao]");
  EXPECT_EQ(ctx->composition_text(), "nihao");
  RECT rect{};
  EXPECT_EQ(run(*ctx.get(), TF_ES_SYNC | TF_ES_READ,
                [&](TfEditCookie ec) {
                  ComPtr<ITfRange> own;
                  composition->GetRange(own.put());
                  return ctx->view->GetTextExt(ec, own.get(), &rect, nullptr);
                }),
            S_OK);
  EXPECT_EQ(rect.left, ctx->view->geometry.x + ctx->view->geometry.char_width);
  ctx->terminate_composition();
  EXPECT_EQ(ctx->active_composition(), nullptr);
}

}  // namespace
}  // namespace tsf_host
