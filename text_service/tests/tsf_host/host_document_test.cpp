// The test host's own document model: the text service's tests rely on it.
#include <gtest/gtest.h>

#include <functional>

#include "host_document.h"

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

HRESULT run(Context& ctx, DWORD flags, std::function<HRESULT(TfEditCookie)> fn) {
  auto session = ComPtr<Session>::attach(new Session(std::move(fn)));
  HRESULT inner = E_FAIL;
  const HRESULT hr = ctx.RequestEditSession(1, session.get(), flags, &inner);
  return FAILED(hr) ? hr : inner;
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
