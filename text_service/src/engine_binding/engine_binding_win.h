// The engine library bound once per process, and the engines the text service keeps.
#pragma once

#include <optional>
#include <string>

#include "engine_binding/engine_api.h"
#include "engine_binding/library_paths.h"

namespace tarnel {

// The process's environment and file system.
const PathEnv& windows_path_env();

// engine_dll_path over the process's environment.
std::string engine_dll_path();

// Loads the library at path (UTF-8, loaded through the wide-character API so
// any folder name works) and resolves its entries. The module stays loaded.
EngineBinding bind_engine_library(const std::string& path);

// The binding of the process, made by the first call; a failure is kept too.
const EngineBinding& load_ime_dll();

// Finds the dictionary and opens an engine on it (NULL when none opens).
TarnelEngine* open_engine();

// The typing engine: NULL until the loader thread has published it (and for
// good when loading failed). The first call starts the loader.
TarnelEngine* engine_handle();

// The management engine, opened on the calling thread by the first call.
TarnelEngine* mgmt_engine_handle();

// Whether the typing engine's loader thread is still running.
bool engine_loader_running();

// Engine calls of the text service, each holding the handle's lock.
// The query's reply (invalid UTF-8 replaced), none when unbound or NULL.
std::optional<std::string> engine_query_text(TarnelEngine* h, const std::string& letters);
// classify_with(h, text, mode); none when unbound, the entry is missing or h is NULL.
std::optional<int> engine_classify_with(TarnelEngine* h, const std::string& text, int mode);
// Records a choice through tarnel_tsf_learn.
void engine_learn(TarnelEngine* h, const std::string& key, const std::string& word);
// The text in the script the handle's mode asks for; the text itself when not possible.
std::string engine_to_trad(TarnelEngine* h, const std::string& text);
// tarnel_ime_script of the handle; 0 when the handle is NULL, unbound or missing.
int engine_script(TarnelEngine* h);
// tarnel_ime_set_script when possible.
void engine_set_script(TarnelEngine* h, int mode);

// Management-engine wrappers of the user-dictionary window.
std::optional<std::string> engine_user_list();
int engine_remove_blacklist(const std::string& value);
bool engine_supports_main_edit();

}  // namespace tarnel
