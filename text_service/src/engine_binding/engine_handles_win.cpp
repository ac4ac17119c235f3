// The typing and management engines of the text service, and the wrappers
// through which the library calls them.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <mutex>
#include <utility>

#include "common/module_refs.h"
#include "common/own_module_win.h"
#include "common/text_format.h"
#include "common/thread_entry_win.h"
#include "debug_log/debug_log.h"
#include "engine_binding/database_held_win.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/engine_session.h"
#include "engine_binding/typing_slot.h"

namespace tarnel {
namespace {

TypingEngineSlot g_typing;
constexpr SIZE_T kLoaderStackSize = 2u << 20;

// Whether the stored script preference asks for traditional output.
bool stored_traditional_on() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnel\\IME", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS rc = RegQueryValueExW(key, L"ScriptMode", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && value != 0;
}

// A dictionary another program holds locked opens once it lets go: the
// loader tries again on its own, for this long, while the file stays held
// (each try waits for the lock within the engine's own bound).
constexpr ULONGLONG kHeldRetryForMs = 60000;
constexpr DWORD kHeldRetryPauseMs = 200;

TarnelEngine* open_engine_at(const std::optional<std::string>& path) {
  return load_engine_through(load_ime_dll(), path ? path->c_str() : nullptr);
}

TarnelEngine* open_engine_while_held() {
  const auto path = find_dictionary_path(windows_path_env());
  TarnelEngine* handle = open_engine_at(path);
  const ULONGLONG until = GetTickCount64() + kHeldRetryForMs;
  bool told = false;
  while (!handle && path && database_held_against_readers(*path) && GetTickCount64() < until) {
    if (!std::exchange(told, true))
      write_stderr_line("[tarnel_tsf] dictionary held by another program: loading again until it lets go");
    Sleep(kHeldRetryPauseMs);
    handle = open_engine_at(path);
  }
  return handle;
}

TarnelEngine* load_typing_engine() {
  TarnelEngine* handle = open_engine_while_held();
  // Before publication nobody else holds the handle.
  if (handle && stored_traditional_on()) EngineSession(load_ime_dll(), handle).set_script(1);
  if (!handle) write_stderr_line("[tarnel_tsf] no typing engine: tried again at a key a few seconds from now");
  return handle;
}

DWORD WINAPI engine_loader_thread(void* module) {
  // An exception publishes a failed load, so that typing goes on without the
  // engine instead of waiting.
  TarnelEngine* handle = nullptr;
  run_at_thread_entry([&] { handle = load_typing_engine(); }, [](const char* what) {
    const std::string line = std::string("[tarnel_tsf] engine loader ended by an exception: ") + what;
    write_stderr_line(line);
    append_dll_log(line);
  });
  // The loader's reference goes back before the publication, so whoever sees
  // the load finished also sees the count without it; the pin taken when the
  // thread started keeps the code mapped to its last line.
  module_release();
  g_typing.publish(handle, GetTickCount64());
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

void start_engine_loader() {
  // The code stays mapped while the thread runs, whatever the host unloads.
  HMODULE module = pin_own_module();
  module_add_ref();
  // 2 MiB reserved whatever the host's default: opening the dictionary must not
  // depend on how small a stack the host program asks for.
  HANDLE thread = CreateThread(nullptr, kLoaderStackSize, engine_loader_thread, module,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // No thread: let a later call try again.
  write_stderr_line("[tarnel_tsf] engine loader thread could not be started");
  module_release();
  if (module) FreeLibrary(module);
  g_typing.abandon();
}

}  // namespace

TarnelEngine* open_engine() { return open_engine_at(find_dictionary_path(windows_path_env())); }

TarnelEngine* engine_handle() { return g_typing.get(start_engine_loader, GetTickCount64()); }

bool engine_loader_running() { return g_typing.loading(); }

void when_typing_engine_settles(std::function<void()> notify) { g_typing.when_settled(std::move(notify)); }

const EngineSession* typing_session() {
  TarnelEngine* handle = engine_handle();
  if (!handle) return nullptr;
  // Published once and for good: the first caller makes the session.
  static const EngineSession session(load_ime_dll(), handle);
  return &session;
}

// The management engine's session once opened, for callers that must not open it.
std::atomic<const EngineSession*> g_mgmt{nullptr};

const EngineSession& mgmt_session() {
  static const EngineSession session(load_ime_dll(), open_engine());  // once; later callers wait
  g_mgmt.store(&session, std::memory_order_release);
  return session;
}

void store_held_words_while_leaving(std::chrono::steady_clock::time_point until) {
  auto store = [&](const EngineSession& session) {
    // Whole milliseconds left, rounded down, less the margin: the wait never passes `until`.
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             until - std::chrono::milliseconds(kLeavingMarginMs) - std::chrono::steady_clock::now())
                             .count();
    const int left = session.store_held(static_cast<int>(std::clamp<long long>(left_ms, 0, kLeavingWaitMs)));
    if (left > 0)
      write_stderr_line("[tarnel_tsf] user db still busy as the text service leaves, " + std::to_string(left) +
                        " held words kept for the engine's worker");
    else if (left < 0)
      write_stderr_line("[tarnel_tsf] engine busy on another thread as the text service leaves, its held words are "
                        "left to its worker");
  };
  if (g_typing.published())
    if (const EngineSession* typing = typing_session()) store(*typing);
  if (const EngineSession* mgmt = g_mgmt.load(std::memory_order_acquire)) store(*mgmt);
}

TarnelEngine* mgmt_engine_handle() { return mgmt_session().handle(); }

std::optional<std::string> engine_user_list() { return mgmt_session().user_list(); }

int engine_remove_blacklist(const std::string& value) { return mgmt_session().remove_blacklist(value); }

bool engine_supports_main_edit() { return mgmt_session().supports_main_edit(); }

}  // namespace tarnel
