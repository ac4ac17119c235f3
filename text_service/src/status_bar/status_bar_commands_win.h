// What the status bar's slots, plug-in buttons and menu do.
#pragma once

#include <windows.h>

#include <string>

#include "status_bar/status_bar_win.h"

namespace tarnel {

// Runs the action of slot 0..7 with the bar's window as anchor.
void run_status_command(HWND bar, int index);

// Triggers the plug-in of a bar button.
void run_plugin_button(const std::string& id);

// Builds, shows (above the bar, left-aligned) and dispatches the bar's menu.
void status_bar_menu(HWND bar);

// The bar's clicks wired to the commands above.
StatusBarActions status_bar_commands();

void toggle_chinese_mode();
void toggle_chinese_punct();
void toggle_script_mode();

// Writes HKCU\Software\Tarnel\IME ScriptMode (REG_DWORD 1 or 0); failures are ignored.
void save_script_mode(bool traditional);

}  // namespace tarnel
