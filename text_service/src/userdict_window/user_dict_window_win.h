// The user-dictionary window: a top-level window of the host process that
// lists, searches and edits the main dictionary through the management engine.
#pragma once

#include <windows.h>

#include "userdict_window/user_dict_ops.h"

namespace tarnel {

inline constexpr wchar_t kUserDictClass[] = L"TarnelUserDict";

// The process's record.
const UserDictCell& user_dict_state();

// The management engine's calls.
DictEngine management_dict_engine();

// Opens the window, or closes it when it is open.
void open_user_dict_window();

// Asks the window to close (on its own thread); the record is cleared when it is destroyed.
void close_user_dict_window();

void layout_user_dict(HWND hwnd);
LRESULT CALLBACK user_dict_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace tarnel
