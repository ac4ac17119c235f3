#include "engine_binding/library_paths.h"

namespace tarnel {
namespace {

std::optional<std::string> existing_env_path(const PathEnv& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty() || !env.exists(*value)) return std::nullopt;
  return value;
}

std::string db_search(const EnvReader& env, const char* last_resort) {
  if (auto v = env("TARNEL_CIKU_DB")) return *v;
  if (auto local = env("LOCALAPPDATA")) return *local + R"(\Tarnel\Browser\models\ciku.db)";
  return last_resort;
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

std::string library_beside_program(std::string_view program_path) {
  const auto slash = program_path.find_last_of("\\/");
  const std::string folder = slash == std::string_view::npos ? "." : std::string(program_path.substr(0, slash));
  return folder + "\\tarnel_ime_tsf.dll";
}

std::string default_ciku_db_path(const EnvReader& env) {
  return db_search(env, R"(voice_input\morvel_ime\backend\ciku.db)");
}

std::string query_test_db_path(const EnvReader& env) {
  return db_search(env, "C:/Users/Administrator/voice_input/morvel_ime/backend/ciku.db");
}

}  // namespace tarnel
