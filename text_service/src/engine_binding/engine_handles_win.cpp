// The typing and management engines of the text service, and the wrappers
// through which the library calls them.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "common/module_refs.h"
#include "common/own_module_win.h"
#include "common/text_format.h"
#include "common/utf8.h"
#include "engine_binding/bridge_exports.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/engine_lock.h"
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

void run_engine_loader() {
  TarnelEngine* handle = open_engine();
  if (handle && stored_traditional_on()) engine_set_script(handle, 1);
  g_typing.publish(handle);
}

DWORD WINAPI engine_loader_thread(void* module) {
  run_engine_loader();
  module_release();
  // Drops the pin taken when the thread started, after the last line of library code.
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

TarnelEngine* open_engine() {
  const auto path = find_dictionary_path(windows_path_env());
  return tarnel_tsf_load_engine(path ? path->c_str() : nullptr);
}

TarnelEngine* engine_handle() { return g_typing.get(start_engine_loader); }

bool engine_loader_running() { return g_typing.loading(); }

TarnelEngine* mgmt_engine_handle() {
  static TarnelEngine* const handle = open_engine();  // once; later callers wait
  return handle;
}

std::optional<std::string> engine_query_text(TarnelEngine* h, const std::string& letters) {
  if (find_nul(letters)) return std::nullopt;
  char* reply = tarnel_tsf_query(h, letters.c_str());
  if (!reply) return std::nullopt;
  std::string text = sanitize_utf8(reply);
  tarnel_tsf_free_string(reply);
  return text;
}

std::optional<int> engine_classify_with(TarnelEngine* h, const std::string& text, int mode) {
  const EngineBinding& b = load_ime_dll();
  if (!h || !b.ok() || !b->classify_with || find_nul(text)) return std::nullopt;
  EngineCallLock lock(h);
  return b->classify_with(h, text.c_str(), mode);
}

void engine_learn(TarnelEngine* h, const std::string& key, const std::string& word) {
  if (find_nul(key) || find_nul(word)) return;
  tarnel_tsf_learn(h, key.c_str(), word.c_str());
}

std::string engine_to_trad(TarnelEngine* h, const std::string& text) {
  const EngineBinding& b = load_ime_dll();
  if (!b.ok() || !b->to_trad || find_nul(text)) return text;
  char* r = nullptr;
  {
    EngineCallLock lock(h);
    r = b->to_trad(h, text.c_str());
  }
  if (!r) return text;
  std::string out = sanitize_utf8(r);
  b->free_string(r);
  return out;
}

int engine_script(TarnelEngine* h) {
  const EngineBinding& b = load_ime_dll();
  if (!h || !b.ok() || !b->script) return 0;
  EngineCallLock lock(h);
  return b->script(h);
}

void engine_set_script(TarnelEngine* h, int mode) {
  const EngineBinding& b = load_ime_dll();
  if (!h || !b.ok() || !b->set_script) return;
  EngineCallLock lock(h);
  b->set_script(h, mode);
}

std::optional<std::string> engine_user_list() {
  const EngineBinding& b = load_ime_dll();
  if (!b.ok()) return std::nullopt;
  TarnelEngine* h = mgmt_engine_handle();
  if (!h || !b->user_list) return std::nullopt;
  char* r = nullptr;
  {
    EngineCallLock lock(h);
    r = b->user_list(h);
  }
  if (!r) return std::string("[]");
  std::string out = sanitize_utf8(r);
  b->free_string(r);
  return out;
}

int engine_remove_blacklist(const std::string& value) {
  const EngineBinding& b = load_ime_dll();
  if (!b.ok()) return 0;
  TarnelEngine* h = mgmt_engine_handle();
  if (!h || find_nul(value) || !b->remove_blacklist) return 0;
  EngineCallLock lock(h);
  return b->remove_blacklist(h, value.c_str());
}

bool engine_supports_main_edit() {
  const EngineBinding& b = load_ime_dll();
  return b.ok() && mgmt_engine_handle() && b->main_delete && b->main_upsert;
}

}  // namespace tarnel
