// The engine library bound once per process, and the engines the text service keeps.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "engine_binding/engine_api.h"
#include "engine_binding/engine_session.h"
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

// The typing engine: NULL until the loader thread has published it. The first
// call starts the loader; after a failed load, the first call a few seconds
// later starts it again.
TarnelEngine* engine_handle();

// The management engine, opened on the calling thread by the first call.
TarnelEngine* mgmt_engine_handle();

// Whether the typing engine's first load is still running (keys wait for it;
// not for a later try after a failure).
bool engine_loader_running();

// Runs `notify` once the typing engine's first load has ended, ready or
// failed: on the loader's thread, or at once on the calling thread when it
// has ended already.
void when_typing_engine_settles(std::function<void()> notify);

// The typing engine's session; null until the handle is published. Asking
// starts the loader as engine_handle does.
const EngineSession* typing_session();

// The management engine's session, opened on the calling thread by the first call.
const EngineSession& mgmt_session();

// As the text service leaves (deactivation): the typing and management
// engines that are open store the words they hold for another program's lock,
// waiting together on the calling thread (the waits for their locks included)
// until `until`, kLeavingWaitMs after the caller began to leave; the engines'
// workers keep trying after. Opens none.
inline constexpr int kLeavingWaitMs = 100;
// The waits end this much before `until`: a timed wait wakes a little late
// (a millisecond or two under Wine), and the way back takes its share.
inline constexpr int kLeavingMarginMs = 5;
void store_held_words_while_leaving(std::chrono::steady_clock::time_point until);

// Management-engine wrappers of the user-dictionary window.
std::optional<std::string> engine_user_list();
int engine_remove_blacklist(const std::string& value);
bool engine_supports_main_edit();

}  // namespace tarnel
