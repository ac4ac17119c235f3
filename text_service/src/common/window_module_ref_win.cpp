#include "common/window_module_ref_win.h"

#include "common/module_refs.h"

namespace tarnel {
namespace {

// Marks a window that holds a reference, so a WM_NCDESTROY without a
// successful WM_NCCREATE before it gives nothing back.
constexpr wchar_t kHoldProperty[] = L"TarnelModuleRef";

}  // namespace

void hold_module_for_window(HWND hwnd, UINT msg, LRESULT result) noexcept {
  if (msg == WM_NCCREATE && result) {
    if (SetPropW(hwnd, kHoldProperty, reinterpret_cast<HANDLE>(1))) module_add_ref();
  } else if (msg == WM_NCDESTROY) {
    if (RemovePropW(hwnd, kHoldProperty)) module_release();
  }
}

}  // namespace tarnel
