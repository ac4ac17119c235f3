/*
 * Decides which plug-ins the text service offers and which program each one starts.
 * load_plugins_with reads plugins.json from the data folder through PluginEnv's callbacks and
 * parses it, retrying once with backslashes doubled. It keeps the enabled entries whose program is
 * found and rewrites each program path with forward slashes. With no data folder, in an elevated
 * host, or when the file cannot be read, only the built-in voice plug-in is offered, and only if
 * its program exists.
 */
#include "plugins/plugin_list.h"

#include <algorithm>

namespace tarnel {
namespace {

std::string with_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void log_to(const PluginEnv& env, const std::string& message) {
  if (env.log) env.log("[plugin] " + message);
}

// An empty voice path, meaning the install folder is unknown, or an unset exists callback both
// count as no voice program.
std::vector<PluginSpec> without_plugins_file(const PluginEnv& env) {
  const std::string voice = voice_program_path(env.install_folder);
  if (!voice.empty() && env.exists && env.exists(voice)) return {builtin_voice_plugin(env.install_folder)};
  return {};
}

}  // namespace

std::vector<std::string> plugin_exe_candidates(const PluginSpec& spec, std::string_view data_dir,
                                               std::string_view install_folder) {
  std::vector<std::string> out;
  if (is_absolute_windows_path(spec.exe)) {
    out.push_back(spec.exe);
  } else {
    out.push_back(join_windows_path(data_dir, spec.exe));
    std::string rest = with_slashes(spec.exe);
    while (rest.starts_with("plugins/")) rest.erase(0, 8);
    if (!install_folder.empty()) out.push_back(join_windows_path(install_folder, rest));
  }
  // The voice entry is recognised by its id, or by an exe name containing morvel_voice in any
  // ASCII case. Its installed program is then tried last.
  const bool voice = spec.id == kVoicePluginId || lower_ascii(spec.exe).find("morvel_voice") != std::string::npos;
  if (voice && !install_folder.empty()) out.push_back(voice_program_path(install_folder));
  return out;
}

std::optional<std::string> resolve_plugin_exe(const PluginSpec& spec, std::string_view data_dir,
                                              std::string_view install_folder,
                                              const std::function<bool(const std::string&)>& exists) {
  for (const std::string& candidate : plugin_exe_candidates(spec, data_dir, install_folder))
    if (exists(candidate)) return candidate;
  return std::nullopt;
}

std::vector<PluginSpec> load_plugins_with(const PluginEnv& env) {
  // When elevated, plugins.json is not even read.
  if (!env.data_dir || env.elevated) return without_plugins_file(env);
  const std::string path = join_windows_path(*env.data_dir, "plugins.json");
  const std::optional<std::string> text = env.read_text ? env.read_text(path) : std::nullopt;
  // An unreadable file is treated like a missing one and falls back to the voice plug-in.
  if (!text) return without_plugins_file(env);

  auto parsed = parse_plugins_file(*text);
  if (!parsed.ok()) {
    // A hand-written path such as "C:\plugins\x.exe" holds an invalid escape; doubling every
    // backslash makes it "C:\\plugins\\x.exe", which parses.
    std::string doubled;
    for (char c : *text) {
      doubled.push_back(c);
      if (c == '\\') doubled.push_back('\\');
    }
    parsed = parse_plugins_file(doubled);
    if (!parsed.ok()) {
      log_to(env, "plugins.json parse FAIL " + parsed.error() + " -> " + path);
      // When both attempts fail, the result is empty, with no voice fallback.
      return {};
    }
    log_to(env, "plugins.json auto-fixed backslashes (hint: use / or \\\\ in exe path)");
  }
  std::vector<PluginSpec> out;
  for (PluginSpec& spec : parsed.value()) {
    // Disabled entries are skipped without a log line.
    if (!spec.enabled) continue;
    const auto exe = resolve_plugin_exe(spec, *env.data_dir, env.install_folder, env.exists);
    if (!exe) {
      log_to(env, "plugin '" + spec.id + "' declared but exe missing: " + spec.exe);
      continue;
    }
    spec.exe = with_slashes(*exe);
    out.push_back(std::move(spec));
  }
  return out;
}

// Entries are copied out, not referenced.
std::vector<PluginSpec> plugin_buttons_of(const std::vector<PluginSpec>& plugins) {
  std::vector<PluginSpec> out;
  for (const PluginSpec& p : plugins)
    if (p.button && p.id != kVoicePluginId) out.push_back(p);
  return out;
}

const PluginSpec* find_plugin(const std::vector<PluginSpec>& plugins, std::string_view id) {
  for (const PluginSpec& p : plugins)
    if (p.id == id) return &p;
  return nullptr;
}

std::optional<std::string> plugin_start_refusal(const PluginSpec& spec, bool elevated,
                                                bool local_regular_file) {
  // The built-in voice program sits in the install folder, which only an
  // administrator can change; plugins.json is the user's to write.
  if (elevated && !spec.builtin)
    return "host is elevated; a program named by plugins.json is not started with its rights";
  // Reached for every entry, built-in included, once the elevation check passes.
  if (!local_regular_file) return spec.exe + " is not a regular file on a local drive";
  return std::nullopt;
}

}  // namespace tarnel
