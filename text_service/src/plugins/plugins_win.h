// Plug-ins on Windows: the plug-in folder, the list, and signalling or
// starting a plug-in from the status bar.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/plugin_spec.h"

namespace tarnel {

// The user's local application-data folder joined with "Tarnel"; none when it
// is unknown (no world-writable fallback folder).
std::optional<std::string> plugin_data_dir();

// The current list, read afresh from plugins.json; in an elevated host only
// the built-in voice plug-in.
std::vector<PluginSpec> load_plugins();

// Signals the running plug-in's event, or starts its program when it does not
// run. Nothing is signalled or started on a secure desktop, nothing named by
// plugins.json in an elevated host, and no path that is not a regular file on
// a local drive.
void trigger_plugin(std::string_view id);

}  // namespace tarnel
