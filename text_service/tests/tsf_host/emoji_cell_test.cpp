// The status bar's emoji cell through Direct2D: rendered once per height and
// kept, each render over a WIC imaging factory of its own thread's apartment.
// Under Wine the emoji face is a one-colour font, which Direct2D draws too.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "host_driver.h"
#include "status_bar/status_bar_paint_win.h"

namespace tsf_host {
namespace {

using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

int g_creations = 0;
// This program's own import is the one counted: the call goes to ole32 itself.
const auto g_co_create_instance = reinterpret_cast<CoCreateInstanceFn>(
    reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"ole32.dll"), "CoCreateInstance")));

HRESULT WINAPI counting_co_create_instance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                           LPVOID* out) {
  ++g_creations;
  return g_co_create_instance(clsid, outer, context, iid, out);
}

TEST(EmojiCell, RenderedOncePerHeightAndKept) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  patch_import(GetModuleHandleW(nullptr), "ole32.dll", "CoCreateInstance",
               reinterpret_cast<void*>(&counting_co_create_instance));
  const std::vector<std::uint8_t>* tall = tarnel::direct2d_emoji_cell(34);
  ASSERT_NE(tall, nullptr) << "Direct2D drew no emoji";
  EXPECT_EQ(tall->size(), 38u * 34u * 4u);
  const std::vector<std::uint8_t> first = *tall;
  const std::vector<std::uint8_t>* low = tarnel::direct2d_emoji_cell(20);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->size(), 38u * 20u * 4u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(tarnel::direct2d_emoji_cell(34), tall);
    EXPECT_EQ(tarnel::direct2d_emoji_cell(20), low);
  }
  EXPECT_EQ(*tall, first);
  EXPECT_EQ(g_creations, 2) << "one WIC imaging factory per cell rendered";
}

// Any thread may render a cell: one without COM, and one in the multi-threaded
// apartment. The thread is left as the render found it.
TEST(EmojiCell, RenderedOnAnyThreadWhichIsLeftInItsOwnApartment) {
  struct Case {
    const char* name;
    bool multi_threaded;
    int height;
  };
  for (const Case& c : {Case{"without COM", false, 26}, Case{"multi-threaded apartment", true, 28}}) {
    SCOPED_TRACE(c.name);
    bool drawn = false;
    HRESULT after = E_FAIL;
    std::thread([&] {
      if (c.multi_threaded) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      drawn = tarnel::direct2d_emoji_cell(c.height) != nullptr;
      // A thread the render left in a single-threaded apartment cannot join the other.
      after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(after)) CoUninitialize();
      if (c.multi_threaded) CoUninitialize();
    }).join();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(after, c.multi_threaded ? S_FALSE : S_OK);
  }
}

}  // namespace
}  // namespace tsf_host
