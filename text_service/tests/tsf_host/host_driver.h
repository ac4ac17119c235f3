// Drives the real text service the way TSF does: loads tarnel_ime_tsf.dll
// through DllGetClassObject, activates it on the host's thread manager and
// presses keys (OnTestKeyDown, then OnKeyDown when the key is claimed).
// Modifier keys reach the text service through a seam: the library's imports
// of GetAsyncKeyState and GetKeyState are pointed at the driver's key state.
#pragma once

#include <string>
#include <string_view>

#include "../win/import_patch_win.h"
#include "host_thread_mgr.h"

namespace tsf_host {

struct KeyResult {
  bool claimed = false;
  bool eaten = false;
};

struct HeldKeys {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock_on = false;  // toggle state, as the keyboard light shows it
};

using tarnel::testing::patch_import;

// Folder of the running test program (the build's bin folder).
std::wstring exe_dir();
// A Unix path of the build tree as Wine sees it (Z: drive).
std::wstring wine_path(const std::string& unix_path);
// Sets a variable in the process environment (read by the engine loader) and in
// the C runtime's copy (read through getenv).
void set_env(const wchar_t* name, const std::wstring& value);

// The text service keeps its engine, and so the user database, open until the
// process ends, and an open file cannot be deleted: a program that must remove
// its user folder does its work in a child of itself and removes the folder
// once the child has ended. run_self_as_child runs this program again with its
// command line, standard handles and environment, and gives the child's exit
// status (1 when it cannot start); in_self_child tells the child that it is one.
int run_self_as_child();
bool in_self_child();

class Driver {
 public:
  // The text service of the build's bin folder, or the copy at library_path.
  Driver();
  explicit Driver(const std::wstring& library_path);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  ComPtr<ThreadMgr> thread_mgr;
  ComPtr<DocumentMgr> document;
  ComPtr<Context> context;
  ComPtr<ITfTextInputProcessor> tip;
  TfClientId client_id = 42;

  HRESULT activate();
  HRESULT deactivate();

  // One key press; the modifiers are held only for this press.
  KeyResult press(WORD vk, HeldKeys held = {});
  // Presses 'A'..'Z' for each of the lower-case letters, the quote key for an apostrophe.
  void type(std::string_view letters);
  // Presses letters until the engine has loaded (a letter then composes),
  // then cancels; false after the time-out.
  bool wait_for_engine(int timeout_ms = 20000);

  // TSF moves the document focus (NULL: no document) or the keyboard focus.
  void focus_document(DocumentMgr* document);
  void keyboard_focus(bool foreground);

  // The language-bar button the text service added, if any.
  ComPtr<ITfLangBarItemButton> langbar_button() const;

  std::string text() const { return context->text_utf8(); }
  std::string composition() const { return context->composition_text(); }

  // The loaded text-service library.
  HMODULE library() const { return library_; }

  // Delivers the messages posted to this thread's windows.
  static void pump();

 private:
  HMODULE library_ = nullptr;
};

// The candidate window of this process, when it exists and is visible.
HWND visible_candidate_window();

}  // namespace tsf_host
