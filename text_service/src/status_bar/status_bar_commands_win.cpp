/*
 * Turns status-bar slot clicks, plug-in buttons and menu choices into statusbar::Action values and
 * runs them through one dispatcher. On a secure desktop, that dispatcher first refuses commands
 * that reach beyond typing. Window commands go through the openers from window_openers(), and a
 * null opener is logged to stderr. Mode toggles act on the service bound to the bar, then show the
 * new modes. The script toggle sets the typing engine's script, saves it to the registry and
 * updates the bar.
 */
#include "status_bar/status_bar_commands_win.h"

#include "common/text_format.h"
#include "common/wide_win.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "plugins/plugins_win.h"
#include "state/secure_mode.h"
#include "status_bar/bar_binding_win.h"
#include "status_bar/status_bar_menu.h"
#include "status_bar/window_openers_win.h"

namespace tarnel {
namespace {

using statusbar::Action;
using statusbar::Command;

// Calls the window's opener, or notes that the window is not in the library yet.
template <class... Args>
void open_with(void (*opener)(Args...), const char* what, Args... args) {
  if (opener) {
    opener(args...);
  } else {
    write_stderr_line(std::string("[tarnel_tsf] status bar: ") + what + " is not available");
  }
}

void run_action(HWND bar, const Action& action) {
  // A dismissed menu gets here as None: TrackPopupMenu returns 0, and menu_action finds no entry
  // for id 0.
  if (action.command == Command::None) return;
  // A secure desktop runs the host with the system account's rights: only the
  // mode switches and the panels that type text stay.
  if (secure_mode_active() && statusbar::reaches_beyond_typing(action.command)) {
    write_stderr_line("[tarnel_tsf] status bar: secure desktop, nothing is opened or started");
    return;
  }
  const WindowOpeners& open = window_openers();
  switch (action.command) {
    case Command::ToggleChinese: toggle_chinese_mode(); break;
    case Command::TogglePunct: toggle_chinese_punct(); break;
    case Command::ToggleScript: toggle_script_mode(); break;
    case Command::OpenSymbols:
      // The symbol and emoji commands use the same opener, with 0 for the symbol panel and 1 for
      // the emoji panel.
      open_with(open.open_symbol_panel, "symbol panel", 0, bar);
      break;
    case Command::OpenEmoji:
      open_with(open.open_symbol_panel, "emoji panel", 1, bar);
      break;
    case Command::OpenHandwriting: open_with(open.open_handwriting_panel, "handwriting panel", bar); break;
    case Command::OpenUserDict: open_with(open.open_user_dict_window, "user-dictionary window"); break;
    case Command::OpenAbout: open_with(open.open_about_window, "About window", action.argument.c_str()); break;
    case Command::Feedback: open_with(open.start_feedback_package, "feedback package"); break;
    case Command::TriggerPlugin: trigger_plugin(action.argument); break;
    case Command::None: break;
  }
}

}  // namespace

void run_status_command(HWND bar, int index) { run_action(bar, statusbar::slot_action(index)); }

void run_plugin_button(const std::string& id) { run_action(nullptr, {Command::TriggerPlugin, id}); }

void status_bar_menu(HWND bar) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  // The menu and its dispatch share this one copy of the plug-in buttons.
  const std::vector<PluginSpec> plugins = status_bar_plugin_buttons().value_or(std::vector<PluginSpec>{});
  for (const statusbar::MenuItem& item : statusbar::build_menu(status_bar_modes(), plugins)) {
    if (item.separator()) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, MF_STRING, item.id, to_wide(item.text).c_str());
    }
  }
  RECT rect{};
  GetWindowRect(bar, &rect);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and returns 0 when
  // dismissed. TPM_BOTTOMALIGN at the bar's top-left corner opens the menu above the bar.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_BOTTOMALIGN,
                                                       rect.left, rect.top, 0, bar, nullptr));
  DestroyMenu(menu);
  // The menu is destroyed before this point; only the returned id is needed.
  run_action(bar, statusbar::menu_action(chosen, plugins));
}

StatusBarActions status_bar_commands() { return {status_bar_menu, run_status_command, run_plugin_button}; }

void toggle_chinese_mode() {
  const auto target = bound_status_bar_flags();
  // With no service bound there is nothing to toggle, and the bar is left as it is.
  if (!target) return;
  // true: the punctuation width follows the new mode.
  const InputModes now = switch_input_mode(*target, true);
  show_input_modes(now.chinese, now.chinese_punct);
}

void toggle_chinese_punct() {
  const auto flags = bound_status_bar_flags();
  if (!flags) return;
  bool punct = false;
  {
    // Flipped under the cell's lock; the Chinese mode itself is not changed.
    auto g = flags->chinese_punct->lock();
    *g = !*g;
    punct = *g;
  }
  const bool chinese = flags->chinese_mode->get();
  show_input_modes(chinese, punct);
}

void toggle_script_mode() {
  const EngineSession* typing = typing_session();
  // Without a typing session the current script is unknown, so next becomes 1. Example: current 1
  // gives 0, saved as simplified; current 0 or 2 gives 1, saved as traditional.
  const std::int32_t next =
      statusbar::next_script_mode(typing ? std::optional<std::int32_t>(typing->script()) : std::nullopt);
  if (typing) typing->set_script(next);
  save_script_mode(next == 1);
  const statusbar::BarModes shown = status_bar_modes();
  // The Chinese flags come from the bar's modes, but the script shown is next, so the bar follows
  // the toggle even when there is no session.
  update_status_bar(status_bar_handle(), shown.chinese, shown.chinese_punct, next);
}

void save_script_mode(bool traditional) {
  HKEY key = nullptr;
  // Creates the key when it is absent; on any failure the mode is simply not saved.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnel\\IME", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  const DWORD value = traditional ? 1 : 0;
  RegSetValueExW(key, L"ScriptMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

}  // namespace tarnel
