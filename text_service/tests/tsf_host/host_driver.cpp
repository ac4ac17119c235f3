/*
 * Loads the text-service library, points its GetAsyncKeyState and GetKeyState imports at fakes
 * that read g_held, then creates the input processor through DllGetClassObject and its class
 * factory. Each Driver owns a host thread manager, document manager and context, wired as focus,
 * then document, then top context, so the service finds a focused document when it is activated.
 * press reproduces TSF's key delivery with the chosen modifiers held for that one key, and pump
 * runs queued edit sessions and delivers thread messages after each step. The free functions
 * handle paths, environment and running this program again as its own child.
 */
#include "host_driver.h"

#include <cstdio>
#include <cstring>

#include "child_win.h"
#include "common/win_handle_win.h"

namespace tsf_host {
namespace {

// The modifier state the fakes report: each Driver constructor resets it and press swaps it in for
// the length of one key.
HeldKeys g_held;

// Set in the environment of the child that run_self_as_child starts.
constexpr wchar_t kSelfChildVariable[] = L"TARNEL_HOST_SELF_CHILD";

// The high bit 0x8000 marks a key as down, so a held Shift reads as 0x8000 and every other key
// reads as 0.
SHORT WINAPI fake_get_async_key_state(int vk) {
  const bool down =
      (vk == VK_SHIFT && g_held.shift) || (vk == VK_CONTROL && g_held.ctrl) || (vk == VK_MENU && g_held.alt);
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI fake_get_key_state(int vk) {
  SHORT state = fake_get_async_key_state(vk);
  // The low bit is the toggle state, so with caps lock on VK_CAPITAL reads as 1 even though it is
  // not held.
  if (vk == VK_CAPITAL && g_held.caps_lock_on) state |= 1;
  return state;
}

// The class id handed to DllGetClassObject to get the text service's class factory.
constexpr GUID kClsidTextService = {
    0xa1b2c3d4, 0xe5f6, 0x7890, {0xab, 0xcd, 0xef, 0x12, 0x34, 0x56, 0x78, 0x90}};

}  // namespace

std::wstring exe_dir() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  std::wstring dir(path);
  // Cuts at the last slash of either kind, so "C:\bin\t.exe" gives "C:\bin"; a path with no
  // separator is returned whole, because npos keeps every character.
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

std::wstring wine_path(const std::string& unix_path) {
  std::wstring out = L"Z:";
  for (char c : unix_path)
    out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

void set_env(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.c_str());
  _wputenv_s(name, value.c_str());
}

// Only the variable's presence counts: the size query returns non-zero for any value it holds.
bool in_self_child() { return GetEnvironmentVariableW(kSelfChildVariable, nullptr, 0) != 0; }

int run_self_as_child() {
  // Set before the start so the child inherits it, and removed afterwards so this process does not
  // go on reading itself as a child.
  SetEnvironmentVariableW(kSelfChildVariable, L"1");
  const auto status = tarnel::testing::run_on_own_stdio(GetCommandLineW());
  SetEnvironmentVariableW(kSelfChildVariable, nullptr);
  if (!status) {
    std::fprintf(stderr, "cannot run this program as a child (error %lu)\n", GetLastError());
    return 1;
  }
  return static_cast<int>(*status);
}

Driver::Driver() : Driver(exe_dir() + L"\\tarnel_ime_tsf.dll") {}

Driver::Driver(const std::wstring& library_path)
    : thread_mgr(ComPtr<ThreadMgr>::attach(new ThreadMgr())),
      document(ComPtr<DocumentMgr>::attach(new DocumentMgr())),
      context(ComPtr<Context>::attach(new Context())) {
  // The focus chain is built before anything is loaded, so it already exists when the service
  // first asks for it.
  document->top = context;
  thread_mgr->focus = document;
  context->set_text(u"", 0);
  g_held = {};

  library_ = LoadLibraryW(library_path.c_str());
  // If the load, the export lookup or the factory fails, tip stays empty, and activate and
  // deactivate then return E_FAIL.
  if (!library_) return;
  // Patched before the instance is created, so every key-state call the service makes reaches the
  // fakes.
  patch_import(library_, "user32.dll", "GetAsyncKeyState", reinterpret_cast<void*>(&fake_get_async_key_state));
  patch_import(library_, "user32.dll", "GetKeyState", reinterpret_cast<void*>(&fake_get_key_state));
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(library_, "DllGetClassObject")));
  if (!get) return;
  ComPtr<IClassFactory> factory;
  if (FAILED(get(kClsidTextService, IID_IClassFactory, factory.put_void()))) return;
  factory->CreateInstance(nullptr, IID_ITfTextInputProcessor, tip.put_void());
}

Driver::~Driver() {
  // tip is released before pump, so sessions and messages queued up to and during the release are
  // handled while the host objects still exist.
  tip = nullptr;
  pump();
  // The library stays loaded: TSF never unloads a text service mid-process
  // and its engine loader may still be running.
}

HRESULT Driver::activate() { return tip ? tip->Activate(thread_mgr.get(), client_id) : E_FAIL; }

HRESULT Driver::deactivate() { return tip ? tip->Deactivate() : E_FAIL; }

KeyResult Driver::press(WORD vk, HeldKeys held) {
  KeyResult r;
  ComPtr<ITfKeyEventSink> sink = thread_mgr->key_sink;
  if (!sink) return r;
  const HeldKeys saved = g_held;
  g_held = held;
  // Caps lock counts as on if either the saved state or this press's keys say so.
  g_held.caps_lock_on = saved.caps_lock_on || held.caps_lock_on;
  BOOL claimed = FALSE;
  ITfContext* event_context = document->top.get();
  set_handling_key_event(true);
  // As TSF does, OnKeyDown follows only when OnTestKeyDown claims the key; key handling is flagged
  // around both calls so synchronous edit sessions can run.
  sink->OnTestKeyDown(event_context, vk, 0, &claimed);
  r.claimed = claimed != FALSE;
  if (r.claimed) {
    BOOL eaten = FALSE;
    sink->OnKeyDown(event_context, vk, 0, &eaten);
    r.eaten = eaten != FALSE;
  }
  set_handling_key_event(false);
  g_held = saved;
  // VK_CAPITAL flips the toggle once the press is over, so a caps lock that was off is on for the
  // next key.
  if (vk == VK_CAPITAL) g_held.caps_lock_on = !g_held.caps_lock_on;
  pump();
  return r;
}

void Driver::type(std::string_view letters) {
  // Lower-case 'a'..'z' become the virtual keys 'A'..'Z', so 'n' presses 'N'.
  for (char c : letters) press(c == '\'' ? static_cast<WORD>(VK_OEM_7) : static_cast<WORD>(c - 'a' + 'A'));
}

bool Driver::wait_for_engine(int timeout_ms) {
  // Makes about timeout_ms/50 tries of 50 ms sleep each; the time the presses take is not counted,
  // so the real wait can be longer.
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    press('N');
    if (!composition().empty()) {
      // Escape cancels the test composition, so the probe leaves nothing behind in the document.
      press(VK_ESCAPE);
      return true;
    }
    Sleep(50);
  }
  return false;
}

void Driver::focus_document(DocumentMgr* doc) {
  ComPtr<DocumentMgr> previous = thread_mgr->focus;
  thread_mgr->focus = ComPtr<DocumentMgr>(doc);
  // A sink may unadvise itself or another while it is told.
  const std::vector<ThreadMgr::ThreadSink> sinks = thread_mgr->thread_sinks;
  // Every sink hears of the new document, which may be null, along with the one that had the focus
  // before.
  for (const ThreadMgr::ThreadSink& held : sinks) held.sink->OnSetFocus(doc, previous.get());
  pump();
}

void Driver::keyboard_focus(bool foreground) {
  if (thread_mgr->key_sink) thread_mgr->key_sink->OnSetFocus(foreground);
  pump();
}

ComPtr<ITfLangBarItemButton> Driver::langbar_button() const {
  ComPtr<ITfLangBarItemButton> button;
  if (!thread_mgr->langbar_items.empty()) {
    // Only the first item added is asked for a button.
    thread_mgr->langbar_items.front()->QueryInterface(__uuidof(ITfLangBarItemButton), button.put_void());
  }
  return button;
}

void Driver::pump() {
  // Sessions run both before and after the message loop, because a dispatched message can queue
  // another session.
  run_async_sessions();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  run_async_sessions();
}

HWND visible_candidate_window() {
  HWND found = nullptr;
  // The search resumes after the last match, so a window of another process or a hidden one is
  // passed over and the next one is tried.
  while ((found = FindWindowExW(nullptr, found, L"TarnelCandidateWindow", L"TarnelCand")) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(found, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(found)) return found;
  }
  return nullptr;
}

}  // namespace tsf_host
