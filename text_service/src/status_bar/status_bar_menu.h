// What the status bar's slots and menu items do, and the menu's items.
// The Windows side runs the actions; this decides them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugins/plugin_spec.h"
#include "status_bar/status_bar_layout.h"

namespace tarnel::statusbar {

enum class Command {
  None,
  ToggleChinese,
  TogglePunct,
  ToggleScript,
  OpenHandwriting,
  OpenSymbols,
  OpenEmoji,
  OpenUserDict,
  TriggerPlugin,  // argument: the plug-in's id
  OpenAbout,      // argument: the About page key
  Feedback,
};

struct Action {
  Command command = Command::None;
  std::string argument;
  bool operator==(const Action&) const = default;
};

// The action of slot 0..7; any other index does nothing.
Action slot_action(int slot);

struct MenuItem {
  unsigned id = 0;  // 0 for a separator
  std::string text;
  bool separator() const { return id == 0; }
};

inline constexpr unsigned kPluginMenuBase = 2000;

// The menu's items for the modes the bar shows and its plug-in buttons.
std::vector<MenuItem> build_menu(const BarModes& modes, const std::vector<PluginSpec>& plugin_buttons);

// The action of a chosen menu id, taken from the same plug-in list the menu
// was built from (a show on another thread may have replaced the bar's list
// while the menu was open).
Action menu_action(unsigned id, const std::vector<PluginSpec>& plugin_buttons);

// Whether the action starts a program or opens a window that does more than
// type text: refused on a secure desktop.
bool reaches_beyond_typing(Command command);

// The script switch: 1 goes to 0; 0, 2 and an unknown mode go to 1.
std::int32_t next_script_mode(std::optional<std::int32_t> current);

}  // namespace tarnel::statusbar
