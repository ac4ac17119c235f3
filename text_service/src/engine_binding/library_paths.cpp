#include "engine_binding/library_paths.h"

namespace tarnel {
namespace {

std::optional<std::string> existing_env_path(const PathEnv& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty() || !env.exists(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::string engine_dll_path(const PathEnv& env) {
  if (auto p = existing_env_path(env, "TARNEL_IME_DLL")) return *p;
  for (const char* fixed : {R"(C:\TarnelIME\tarnel_ime.dll)", R"(C:\Program Files\TarnelIME\tarnel_ime.dll)"}) {
    if (env.exists(fixed)) return fixed;
  }
  if (auto local = env.get("LOCALAPPDATA")) return *local + R"(\Tarnel\Browser\tarnel_ime.dll)";
  return "tarnel_ime.dll";
}

std::optional<std::string> find_dictionary_path(const PathEnv& env) {
  if (auto p = existing_env_path(env, "TARNEL_CIKU_DB")) {
    // Such a path cannot cross the C interface; cutting it at the NUL would open another file.
    if (p->find('\0') != std::string::npos) return std::nullopt;
    return p;
  }
  for (const char* fixed : {R"(C:\TarnelIME\models\ciku.db)", R"(C:\TarnelIME\ciku.db)",
                            R"(C:\Program Files\TarnelIME\models\ciku.db)"}) {
    if (env.exists(fixed)) return std::string(fixed);
  }
  return std::nullopt;
}

}  // namespace tarnel
