#include "engine_binding/library_paths.h"

#include <algorithm>

#include "common/windows_path.h"

namespace tarnel {
namespace {

void refuse(const PathEnv& env, const char* name, const std::string& why) {
  if (env.report) env.report(std::string(name) + " ignored: " + why);
}

// The variable's value when it may be followed: set, not empty and absolute, in
// a process that is not elevated. A relative value would be resolved against
// the current folder or searched for along the system's search path, which
// others may be able to fill.
std::optional<std::string> absolute_env_path(const PathEnv& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  if (env.elevated) {
    refuse(env, name, "the process runs elevated");
    return std::nullopt;
  }
  if (!is_absolute_windows_path(*value)) {
    refuse(env, name, "not an absolute path: " + *value);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> existing_env_path(const PathEnv& env, const char* name) {
  auto value = absolute_env_path(env, name);
  if (!value || !env.exists(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> installed_file(const PathEnv& env, const char* name) {
  if (env.install_folder.empty()) return std::nullopt;
  return join_windows_path(env.install_folder, name);
}

// The installed dictionary, else the user's own copy, when it exists.
std::optional<std::string> existing_dictionary(const PathEnv& env) {
  if (auto installed = installed_file(env, "ciku.db"); installed && env.exists(*installed)) return installed;
  if (env.local_app_data && !env.local_app_data->empty()) {
    std::string own = join_windows_path(*env.local_app_data, R"(Tarnel\Browser\models\ciku.db)");
    if (env.exists(own)) return own;
  }
  return std::nullopt;
}

// Windows file names compare without regard to case.
bool same_ascii_folded(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

std::string engine_dll_path(const PathEnv& env) {
  const std::string installed = installed_file(env, "tarnel_ime.dll").value_or("");
  // The user's variables reach an elevated process too: they choose no code
  // there, though naming the installed library itself is no cause for a line.
  if (env.elevated) {
    if (auto named = env.get("TARNEL_IME_DLL"); named && same_ascii_folded(*named, installed)) return installed;
  }
  auto chosen = absolute_env_path(env, "TARNEL_IME_DLL");
  return chosen && env.exists(*chosen) ? *chosen : installed;
}

std::optional<std::string> find_dictionary_path(const PathEnv& env) {
  if (auto p = existing_env_path(env, "TARNEL_CIKU_DB")) {
    // Such a path cannot cross the C interface; cutting it at the NUL would open another file.
    if (p->find('\0') != std::string::npos) return std::nullopt;
    return p;
  }
  return existing_dictionary(env);
}

std::string default_ciku_db_path(const PathEnv& env) {
  if (auto v = env.get("TARNEL_CIKU_DB"); v && v->empty() && !env.elevated) return *v;
  if (auto v = absolute_env_path(env, "TARNEL_CIKU_DB")) return *v;
  if (auto found = existing_dictionary(env)) return *found;
  return installed_file(env, "ciku.db").value_or("");
}

std::string library_beside_program(std::string_view program_path) {
  const auto slash = program_path.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  return join_windows_path(program_path.substr(0, slash), "tarnel_ime_tsf.dll");
}

}  // namespace tarnel
