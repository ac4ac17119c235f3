// Plug-ins: separate programs the status bar signals through a named event or
// starts. The list comes from plugins.json in the plug-in folder, read afresh
// on every use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel {

struct PluginSpec {
  std::string id;
  std::string name;
  std::string exe;    // as written; in a loaded list the resolved path with "/" separators
  std::string event;  // named event the running plug-in waits on
  std::optional<std::string> button;  // status-bar label; none: no button, no menu item
  bool enabled = true;
  bool builtin = false;  // the built-in voice plug-in, not read from plugins.json
};

inline constexpr const char* kVoicePluginId = "voice";

// The voice program of the installation in install_folder (the folder of the
// text-service library): voice\morvel_voice.exe there; empty when the folder
// is unknown.
std::string voice_program_path(std::string_view install_folder);

// The voice plug-in that stands in for an unreadable plugins.json.
PluginSpec builtin_voice_plugin(std::string_view install_folder);

// Parses the text of plugins.json (the PluginsFile document) into its entries,
// in file order. The error names what is wrong and where.
Result<std::vector<PluginSpec>> parse_plugins_file(std::string_view text);

}  // namespace tarnel
