#include "engine_binding/library_paths.h"

namespace tarnel {
namespace {

std::optional<std::string> existing_env_path(const PathEnv& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty() || !env.exists(*value)) return std::nullopt;
  return value;
}

std::optional<std::string> installed_file(const PathEnv& env, const char* name) {
  if (env.install_folder.empty()) return std::nullopt;
  return env.install_folder + "\\" + name;
}

// The installed dictionary, else the user's own copy, when it exists.
std::optional<std::string> existing_dictionary(const PathEnv& env) {
  if (auto installed = installed_file(env, "ciku.db"); installed && env.exists(*installed)) return installed;
  if (auto local = env.get("LOCALAPPDATA"); local && !local->empty()) {
    std::string own = *local + R"(\Tarnel\Browser\models\ciku.db)";
    if (env.exists(own)) return own;
  }
  return std::nullopt;
}

}  // namespace

std::string engine_dll_path(const PathEnv& env) {
  if (auto p = existing_env_path(env, "TARNEL_IME_DLL")) return *p;
  return installed_file(env, "tarnel_ime.dll").value_or("");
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
  if (auto v = env.get("TARNEL_CIKU_DB")) return *v;
  if (auto found = existing_dictionary(env)) return *found;
  return installed_file(env, "ciku.db").value_or("");
}

std::string library_beside_program(std::string_view program_path) {
  const auto slash = program_path.find_last_of("\\/");
  const std::string folder = slash == std::string_view::npos ? "." : std::string(program_path.substr(0, slash));
  return folder + "\\tarnel_ime_tsf.dll";
}

}  // namespace tarnel
