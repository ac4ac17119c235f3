// Loading the plug-in list and finding each plug-in's program. The file
// system and the log are reached through PluginEnv, so the rules are tested
// natively; the Windows side fills it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/windows_path.h"
#include "plugins/plugin_spec.h"

namespace tarnel {

struct PluginEnv {
  // The plug-in folder; none when the user's local application-data folder
  // cannot be found (only the built-in voice plug-in is then offered).
  std::optional<std::string> data_dir;
  // The whole file as UTF-8 text; none when it cannot be read or is not UTF-8.
  std::function<std::optional<std::string>(const std::string& path)> read_text;
  // Whether a file or folder exists at the path.
  std::function<bool(const std::string& path)> exists;
  // One "[plugin] " message for the debug log (the prefix is added here).
  std::function<void(std::string_view message)> log;
  // The host runs with an administrator's full token: plugins.json, which the
  // user can write, is not followed at all (only the built-in voice plug-in).
  bool elevated = false;
  // The installation's folder (that of the text-service library); empty when unknown.
  std::string install_folder;
};

// The candidate programs of an entry, in the order they are tried.
std::vector<std::string> plugin_exe_candidates(const PluginSpec& spec, std::string_view data_dir,
                                               std::string_view install_folder);

// The first candidate that exists, if any.
std::optional<std::string> resolve_plugin_exe(const PluginSpec& spec, std::string_view data_dir,
                                              std::string_view install_folder,
                                              const std::function<bool(const std::string&)>& exists);

// The current plug-in list: plugins.json when it can be read and the host is
// not elevated, else the built-in voice plug-in when its program is installed.
std::vector<PluginSpec> load_plugins_with(const PluginEnv& env);

// The entries the status bar shows as buttons and menu items: those with a
// button label, except the voice plug-in (the bar's own slot reaches it).
std::vector<PluginSpec> plugin_buttons_of(const std::vector<PluginSpec>& plugins);

// The first entry with this identifier, compared byte for byte.
const PluginSpec* find_plugin(const std::vector<PluginSpec>& plugins, std::string_view id);

// Why the program of an entry may not be started here, or none when it may.
// `elevated`: the host runs with an administrator's full token;
// `local_regular_file`: the path names an existing regular file on a local drive.
std::optional<std::string> plugin_start_refusal(const PluginSpec& spec, bool elevated,
                                                bool local_regular_file);

}  // namespace tarnel
