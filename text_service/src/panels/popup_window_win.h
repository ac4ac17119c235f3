// Plumbing shared by the input windows: non-activating topmost popups whose
// classes are registered on the host program's module.
#pragma once

#include <windows.h>

#include "panels/screen_fit.h"

namespace tarnel {

// Whether the class is registered on the module with this window procedure.
// A class left behind by an earlier load of this library points at code that
// is gone: it is unregistered, and the answer is false, so that the caller
// registers it again.
bool class_registered_with(HINSTANCE module, const wchar_t* class_name, WNDPROC proc);

// Registers the class on the host module unless it is there already with this
// window procedure (see class_registered_with). False on failure.
bool ensure_popup_class(const wchar_t* class_name, WNDPROC proc);

// A hidden WS_POPUP with WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST at (0, 0).
HWND create_popup(const wchar_t* class_name, const wchar_t* title, int width, int height);

// The work area (the screen less the taskbar) of the monitor nearest to the
// window or the point; the primary screen's size when it cannot be read.
screen::Area work_area_of(HWND window);
screen::Area work_area_at(POINT point);

// A Win32 rectangle as the layouts' area, and back.
inline screen::Area area_of(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
inline RECT rect_of(const screen::Area& a) { return {a.left, a.top, a.right, a.bottom}; }

// The window's rectangle on the screen; empty when it cannot be read.
screen::Area window_area(HWND window);

// Places the popup topmost and shows it without activating it.
void show_popup_at(HWND hwnd, int x, int y, int width, int height);

// Clips the popup to a rounded rectangle one pixel larger than its size.
void set_rounded_region(HWND hwnd, int width, int height, int ellipse);

// What every input window does with the messages its own procedure leaves:
// WM_CLOSE destroys it, a click never activates it, the rest goes to
// DefWindowProcW.
LRESULT popup_default_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Hides the window and asks it to close: posted or sent WM_CLOSE.
enum class CloseHow { Post, Send };
void hide_and_close(HWND hwnd, bool hide_first, CloseHow how);

// A window of the calling thread is hidden and destroyed before this returns;
// one of another thread is asked to close by post (a sent message, or hiding
// it, would wait on that thread).
void close_from_any_thread(HWND hwnd);

}  // namespace tarnel
