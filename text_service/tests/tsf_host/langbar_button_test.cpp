// The language-bar button of the real text service, as the language bar sees it.
#include "scenario_support.h"

namespace tsf_host {
namespace {

// Counts OnUpdate calls, so a test can see how many times the button told its advised sink that
// its look changed.
class ItemSink final : public HostObject<ItemSink, ITfLangBarItemSink> {
 public:
  IUnknown* identity() { return static_cast<ITfLangBarItemSink*>(this); }
  // Answers only IID_ITfLangBarItemSink with its own identity; every other IID gets nullptr.
  void* find_interface(REFIID riid) { return riid == IID_ITfLangBarItemSink ? identity() : nullptr; }
  HRESULT STDMETHODCALLTYPE OnUpdate(DWORD) override {
    ++updates;
    return S_OK;
  }
  int updates = 0;
};

// Copies the BSTR and frees it. A null BSTR, which is what a getter that writes nothing leaves
// behind, becomes an empty string.
std::wstring take(BSTR s) {
  std::wstring out = s ? s : L"";
  SysFreeString(s);
  return out;
}

class LangBar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { use_build_engine(); }
  void SetUp() override {
    // A failed activation or a missing button stops the test here, so each test body can use
    // `button` without checking it.
    ASSERT_EQ(d.activate(), S_OK);
    button = d.langbar_button();
    ASSERT_TRUE(button);
  }
  void TearDown() override { d.deactivate(); }
  std::wstring text() {
    BSTR s = nullptr;
    button->GetText(&s);
    return take(s);
  }
  std::wstring tooltip() {
    BSTR s = nullptr;
    button->GetTooltipString(&s);
    return take(s);
  }
  DWORD status() {
    // Starts at 0xFFFF so that a GetStatus that writes nothing cannot pass for status 0, which is
    // what English mode reports.
    DWORD s = 0xFFFF;
    button->GetStatus(&s);
    return s;
  }
  Driver d;
  ComPtr<ITfLangBarItemButton> button;
};

TEST_F(LangBar, Description) {
  TF_LANGBARITEMINFO info{};
  ASSERT_EQ(button->GetInfo(&info), S_OK);
  EXPECT_EQ(info.clsidService, tarnel::guids::CLSID_TextService);
  EXPECT_EQ(info.guidItem, tarnel::guids::LangBarButton);
  EXPECT_EQ(info.dwStyle, 0x00040002u);
  EXPECT_EQ(info.ulSort, 0u);
  EXPECT_STREQ(info.szDescription, L"中英切换");
  HICON icon = nullptr;
  EXPECT_EQ(button->GetIcon(&icon), S_OK);
  EXPECT_NE(icon, nullptr);
  // The library's own icon, not the system's fallback.
  EXPECT_NE(icon, LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION)));
  DestroyIcon(icon);
}

TEST_F(LangBar, ClicksFlipTheMode) {
  EXPECT_EQ(text(), L"中");
  EXPECT_EQ(status(), 0x00010000u);
  EXPECT_EQ(tooltip(), L"Tarnel IME - 中文模式");
  auto sink = ComPtr<ItemSink>::attach(new ItemSink());
  ComPtr<ITfSource> source;
  ASSERT_EQ(button->QueryInterface(IID_ITfSource, source.put_void()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(source->AdviseSink(IID_ITfLangBarItemSink, sink->identity(), &cookie), S_OK);
  // The first sink advised gets cookie 1. SinkAdviceRules relies on this when it unadvises cookie
  // 1.
  EXPECT_EQ(cookie, 1u);

  // A right click leaves the mode as it is and sends no update. Each left click flips the mode and
  // calls OnUpdate exactly once.
  button->OnClick(TF_LBI_CLK_RIGHT, POINT{}, nullptr);
  EXPECT_EQ(text(), L"中");
  EXPECT_EQ(sink->updates, 0);
  button->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr);
  EXPECT_EQ(text(), L"英");
  EXPECT_EQ(status(), 0u);
  EXPECT_EQ(tooltip(), L"Tarnel IME - 英文模式");
  EXPECT_EQ(sink->updates, 1);
  button->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr);
  EXPECT_EQ(text(), L"中");
  EXPECT_EQ(sink->updates, 2);
  // CapsLock changes what the button shows too.
  d.press(VK_CAPITAL);
  EXPECT_EQ(text(), L"英");
}

TEST_F(LangBar, SinkAdviceRules) {
  ComPtr<ITfSource> source;
  ASSERT_EQ(button->QueryInterface(IID_ITfSource, source.put_void()), S_OK);
  auto first = ComPtr<ItemSink>::attach(new ItemSink());
  auto second = ComPtr<ItemSink>::attach(new ItemSink());
  DWORD cookie = 0;
  EXPECT_EQ(source->UnadviseSink(1), E_INVALIDARG);  // nothing advised
  // The source refuses any sink IID other than ITfLangBarItemSink, and it also refuses a null
  // sink.
  EXPECT_EQ(source->AdviseSink(IID_ITfThreadMgrEventSink, first->identity(), &cookie), E_INVALIDARG);
  EXPECT_EQ(source->AdviseSink(IID_ITfLangBarItemSink, nullptr, &cookie), E_INVALIDARG);
  ASSERT_EQ(source->AdviseSink(IID_ITfLangBarItemSink, first->identity(), &cookie), S_OK);
  // A second advise replaces the first sink and gets cookie 1 again, so there is only ever one
  // cookie and cookie 2 is never valid.
  ASSERT_EQ(source->AdviseSink(IID_ITfLangBarItemSink, second->identity(), &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  button->OnClick(TF_LBI_CLK_LEFT, POINT{}, nullptr);
  EXPECT_EQ(first->updates, 0);  // replaced by the second
  EXPECT_EQ(second->updates, 1);
  EXPECT_EQ(source->UnadviseSink(2), E_INVALIDARG);
  EXPECT_EQ(source->UnadviseSink(1), S_OK);
  // Once cookie 1 has been unadvised it is invalid, so unadvising it a second time fails.
  EXPECT_EQ(source->UnadviseSink(1), E_INVALIDARG);
}

}  // namespace
}  // namespace tsf_host
