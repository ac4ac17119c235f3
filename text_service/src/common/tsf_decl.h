// TSF and COM declarations that mingw-w64's headers lack, written from the
// published interface definitions (IIDs and method order).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <inspectable.h>
#include <msctf.h>
#include <ctfutb.h>

// ---- Edit sessions ---------------------------------------------------------

// What RequestEditSession leaves in its session result when TSF will not run
// a synchronous session now, and when it queued an asynchronous one.
#ifndef TF_E_SYNCHRONOUS
#define TF_E_SYNCHRONOUS TS_E_SYNCHRONOUS
#endif
#ifndef TF_S_ASYNC
// Each definition applies only when the system headers lack the name, so a header that has it
// keeps its own and no redefinition occurs.
#define TF_S_ASYNC TS_S_ASYNC
#endif

// ---- Language-bar button -------------------------------------------------

enum TfLBIClick { TF_LBI_CLK_RIGHT = 1, TF_LBI_CLK_LEFT = 2 };

// Methods must appear in the published order, because callers reach them by their position in the
// virtual-function table, not by name.
struct ITfMenu : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddMenuItem(UINT uId, DWORD dwFlags, HBITMAP hbmp,
                                                HBITMAP hbmpMask, const WCHAR* pch, ULONG cch,
                                                ITfMenu** ppMenu) = 0;
};
// Attaches the interface identifier to the type so that __uuidof(ITfMenu) yields it. The value
// must match the published identifier exactly, or QueryInterface for this type fails.
__CRT_UUID_DECL(ITfMenu, 0x6f8a98e4, 0xaaa0, 0x4f15, 0x8c, 0x5b, 0x07, 0xe0, 0xdf, 0x0a, 0x3d, 0xd8)

struct ITfLangBarItemButton : public ITfLangBarItem {
  // Deriving from ITfLangBarItem puts the base interface's methods first in the table, and these
  // five must follow in exactly this order.
  virtual HRESULT STDMETHODCALLTYPE OnClick(TfLBIClick click, POINT pt, const RECT* prcArea) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitMenu(ITfMenu* pMenu) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnMenuSelect(UINT wID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIcon(HICON* phIcon) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(BSTR* pbstrText) = 0;
};
__CRT_UUID_DECL(ITfLangBarItemButton, 0x28c7f1d0, 0xde25, 0x11d2, 0xaf, 0xdd, 0x00, 0x10, 0x5a, 0x27,
                0x99, 0xb5)

// ---- Text input processor with activation flags --------------------------

struct ITfTextInputProcessorEx : public ITfTextInputProcessor {
  // ActivateEx follows the methods of ITfTextInputProcessor in the table and adds a flags word
  // that plain Activate does not receive.
  virtual HRESULT STDMETHODCALLTYPE ActivateEx(ITfThreadMgr* ptim, TfClientId tid, DWORD dwFlags) = 0;
};
__CRT_UUID_DECL(ITfTextInputProcessorEx, 0x6e4e2102, 0xf9cd, 0x433d, 0xb4, 0x96, 0x30, 0x3c, 0xe0,
                0x3a, 0x65, 0x07)

// ---- Thread-manager active flags ------------------------------------------

constexpr DWORD TF_TMF_SECUREMODE = 0x00000002;  // ITfThreadMgrEx::GetActiveFlags

// ---- Weak references ------------------------------------------------------

struct IWeakReference : public IUnknown {
  // The out-parameter is typed as IInspectable, but it receives the interface named by riid.
  virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID riid, IInspectable** objectReference) = 0;
};
__CRT_UUID_DECL(IWeakReference, 0x00000037, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x46)

struct IWeakReferenceSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** weakReference) = 0;
};
__CRT_UUID_DECL(IWeakReferenceSource, 0x00000038, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00,
                0x00, 0x46)

// ---- Input-processor profile manager -------------------------------------

constexpr DWORD TF_IPPMF_ENABLEPROFILE = 0x00000001;
constexpr DWORD TF_IPPMF_DISABLEPROFILE = 0x00000002;
constexpr DWORD TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE = 0x00000004;
// The scope flags sit in the high bits and the enable and disable flags in the low ones, so one of
// each can be OR-ed into a single flags word.
constexpr DWORD TF_IPPMF_FORPROCESS = 0x10000000;
constexpr DWORD TF_IPPMF_FORSESSION = 0x20000000;
constexpr DWORD TF_IPPMF_FORSYSTEMALL = 0x40000000;

// ---- GUID constants -------------------------------------------------------

namespace tarnel::guids {

// inline constexpr gives every source file that includes this header the same single definition,
// with no separate source file needed.
inline constexpr GUID IID_Inspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
inline constexpr GUID IID_AgileObject = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
inline constexpr GUID COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION = {
    0xccf05dd8, 0x4a87, 0x11d7, {0xa6, 0xe2, 0x00, 0x06, 0x5b, 0x84, 0x43, 0x5c}};
inline constexpr GUID COMPARTMENT_KEYBOARD_OPENCLOSE = {
    0x58273aad, 0x01bb, 0x4164, {0x95, 0xc6, 0x75, 0x5b, 0xa0, 0xb5, 0x16, 0x2d}};
inline constexpr GUID CLSID_TF_LangBarItemMgr = {
    0xb9931692, 0xa2b3, 0x4fab, {0xbf, 0x33, 0x9e, 0xc6, 0xf9, 0xfb, 0x96, 0xac}};
inline constexpr GUID TFCAT_TIP_KEYBOARD = {
    0x34745c63, 0xb2f0, 0x4784, {0x8b, 0x67, 0x5e, 0x12, 0xc8, 0x70, 0x1a, 0x31}};

// The text service's own identities.
inline constexpr GUID CLSID_TextService = {
    0xa1b2c3d4, 0xe5f6, 0x7890, {0xab, 0xcd, 0xef, 0x12, 0x34, 0x56, 0x78, 0x90}};
// A GUID is compared as a whole, so changing any of its fields produces a different identity.
inline constexpr GUID TextServiceProfile = {
    0x7c3a9e21, 0x4b5d, 0x4f8a, {0x9c, 0x2e, 0x6d, 0x1b, 0x8a, 0x4f, 0x3e, 0x05}};
inline constexpr GUID LangBarButton = {
    0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x90, 0x01}};

}  // namespace tarnel::guids
