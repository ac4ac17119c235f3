/*
 * Connects the platform-independent plug-in list to Windows. windows_plugin_env bundles what
 * load_plugins_with reads: the plug-in folder, a file reader, an existence check, the DLL log and
 * the elevation state. trigger_plugin reloads the list on every call. It first tries to signal an
 * already-running plug-in through its named event. Only when that event cannot be opened does it
 * ask plugin_start_refusal whether the program may start.
 */
#include "plugins/plugins_win.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "common/file_io_win.h"
#include "user_folders/user_folders.h"
#include "common/own_module_win.h"
#include "base/elevation.h"
#include "common/utf8.h"
#include "common/wide_win.h"
#include "debug_log/debug_log.h"
#include "plugins/plugin_list.h"
#include "state/secure_mode.h"

namespace tarnel {
namespace {

void plugin_log(std::string_view message) { append_dll_log(message); }

std::optional<std::string> read_utf8_file(const std::string& path) {
  auto bytes = read_whole_file(path);
  // A file whose bytes change under sanitize_utf8 counts as unreadable, the same as a missing one,
  // so the parser never sees malformed text.
  if (!bytes || sanitize_utf8(*bytes) != *bytes) return std::nullopt;
  return bytes;
}

bool path_exists(const std::string& path) {
  return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

PluginEnv windows_plugin_env() {
  return {plugin_data_dir(), read_utf8_file, path_exists, plugin_log, process_is_elevated(), own_module_folder()};
}

// A drive-letter path on a drive that is not a network share, naming an
// existing file that is neither a folder nor a device.
bool is_local_regular_file(const std::string& path) {
  std::wstring wide = to_wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // Only the "X:\" form passes, so UNC and relative paths fail here. Its first three characters
  // are the root GetDriveTypeW takes, e.g. "C:/Tools/p.exe" gives "C:\".
  const bool drive_form = wide.size() >= 3 && iswalpha(wide[0]) && wide[1] == L':' && wide[2] == L'\\';
  if (!drive_form) return false;
  const UINT type = GetDriveTypeW(wide.substr(0, 3).c_str());
  if (type == DRIVE_REMOTE || type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::string hinstance_text(HINSTANCE value) {
  char text[32];
  // 32 bytes hold the 12-character prefix, up to 16 hex digits, the closing parenthesis and the
  // terminator.
  std::snprintf(text, sizeof text, "HINSTANCE(0x%llx)",
                static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(value)));
  return text;
}

}  // namespace

std::optional<std::string> plugin_data_dir() {
  if (const auto base = local_app_data_folder()) return join_windows_path(*base, "Tarnel");
  return std::nullopt;
}

std::vector<PluginSpec> load_plugins() { return load_plugins_with(windows_plugin_env()); }

void trigger_plugin(std::string_view id) {
  const std::string name(id);
  if (secure_mode_active()) {
    plugin_log("[plugin] trigger '" + name + "' refused: secure desktop");
    return;
  }
  const std::vector<PluginSpec> plugins = load_plugins();
  const PluginSpec* spec = find_plugin(plugins, id);
  if (!spec) {
    plugin_log("[plugin] trigger '" + name + "' but not available");
    return;
  }
  // A failed open is taken to mean the plug-in is not running, and the start path follows.
  if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, to_wide(spec->event).c_str())) {
    SetEvent(event);
    CloseHandle(event);
    plugin_log("[plugin] signaled running plugin '" + name + "'");
    return;
  }
  if (auto refusal = plugin_start_refusal(*spec, process_is_elevated(), is_local_regular_file(spec->exe))) {
    plugin_log("[plugin] plugin '" + name + "' not started: " + *refusal);
    return;
  }
  // The result is only logged, so a failed start is not reported back to the status bar.
  HINSTANCE ret = ShellExecuteW(nullptr, L"open", to_wide(spec->exe).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  plugin_log("[plugin] launched plugin '" + name + "' ret=" + hinstance_text(ret));
}

}  // namespace tarnel
