// Shared set-up of the status-bar tests: a plug-in folder with a test
// plugins.json, the debug log, the real mouse (SendInput) and the bar's
// window on the screen.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wincodec.h>
#include <winternl.h>

#include "common/wide_win.h"
#include "debug_log/debug_log.h"
#include "scenario_support.h"
#include "screen_capture.h"

namespace tsf_host {

inline constexpr int kBarHeight = 34;

// Lets the X server draw what the windows painted.
inline void settle(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(30);
  }
}
// The text service's debug log where the library writes it now: it follows
// LOCALAPPDATA, which some tests point at a plug-in folder of their own.
inline std::wstring dll_log() { return tarnel::to_wide(tarnel::dll_log_path().value_or("")); }

inline HWND status_bar_window() {
  HWND bar = FindWindowW(L"TarnelStatusBar", L"TarnelBar");
  return bar && IsWindowVisible(bar) ? bar : nullptr;
}

// A visible window of the class in this process, if any.
inline HWND visible_window_of_class(const wchar_t* class_name) {
  HWND found = nullptr;
  while ((found = FindWindowExW(nullptr, found, class_name, nullptr)) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(found, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(found)) return found;
  }
  return nullptr;
}

inline RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// The application the user types into: a normal window of this thread in the
// foreground, as the host of a text service is (mouse capture and menus follow
// the foreground thread).
struct HostWindow {
  HWND hwnd = CreateWindowExW(0, L"EDIT", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 420, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
  HostWindow() {
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
  }
  ~HostWindow() { DestroyWindow(hwnd); }
};

// ---- files ----------------------------------------------------------------

inline std::wstring temp_folder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + name + L"_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

inline void write_file(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A JSON string of a Windows path ("\" doubled).
inline std::string json_path(const std::wstring& path) {
  std::string out;
  for (wchar_t c : path) {
    if (c == L'\\') out += "\\\\";
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

// The debug log starts empty.
inline void reset_dll_log() { DeleteFileW(dll_log().c_str()); }

inline bool log_has(const std::string& text) { return read_file(dll_log()).find(text) != std::string::npos; }

// Waits up to `ms` for a condition while serving this thread's windows.
template <class Cond>
bool wait_for(Cond cond, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (cond()) return true;
    settle(1);
    Sleep(20);
  }
  return cond();
}

// A plug-in folder under LOCALAPPDATA whose plugins.json lists two plug-ins
// with buttons ("记", "二"), both running the marker program, and one without
// a button; the marker program writes `marker` when started.
struct PluginFolder {
  std::wstring local = temp_folder(L"tarnel_local");
  std::wstring dir = local + L"\\Tarnel";
  std::wstring marker = local + L"\\marker.txt";

  PluginFolder() {
    CreateDirectoryW(dir.c_str(), nullptr);
    set_env(L"LOCALAPPDATA", local);
    set_env(L"TARNEL_PLUGIN_MARKER", marker);
    DeleteFileW(marker.c_str());
    write_plugins(exe());
  }
  static std::wstring exe() { return exe_dir() + L"\\tsf_host_plugin_marker.exe"; }
  void write_plugins(const std::wstring& first_exe) {
    write_file(dir + L"\\plugins.json",
               "{\"plugins\":[\n"
               " {\"id\":\"marker\",\"name\":\"标记\",\"exe\":\"" + json_path(first_exe) +
                   "\",\"event\":\"TarnelTest_Marker_Event\",\"button\":\"记\"},\n"
               " {\"id\":\"hidden\",\"name\":\"无钮\",\"exe\":\"" + json_path(exe()) +
                   "\",\"event\":\"TarnelTest_Hidden_Event\"},\n"
               " {\"id\":\"second\",\"name\":\"第二\",\"exe\":\"" + json_path(exe()) +
                   "\",\"event\":\"TarnelTest_Second_Event\",\"button\":\"二\"}]}");
  }
};

// ---- the host's elevation, as the text service reads it ----------------------

inline bool g_fake_elevated = false;

inline BOOL WINAPI fake_get_token_information(HANDLE, TOKEN_INFORMATION_CLASS cls, LPVOID info, DWORD size,
                                              PDWORD needed) {
  if (cls != TokenElevation || size < sizeof(TOKEN_ELEVATION)) return FALSE;
  static_cast<TOKEN_ELEVATION*>(info)->TokenIsElevated = g_fake_elevated ? 1 : 0;
  if (needed) *needed = sizeof(TOKEN_ELEVATION);
  return TRUE;
}

// Wine runs every program as an elevated administrator: the library is told
// the elevation the test chooses.
inline void fake_elevation(Driver& d, bool elevated) {
  g_fake_elevated = elevated;
  patch_import(d.library(), "advapi32.dll", "GetTokenInformation",
               reinterpret_cast<void*>(&fake_get_token_information));
}

// ---- a system without the WIC imaging factory ---------------------------------

inline bool g_wic_missing = false;

inline HRESULT WINAPI fake_co_create_instance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                              LPVOID* out) {
  if (g_wic_missing && clsid == CLSID_WICImagingFactory) {
    if (out) *out = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  return CoCreateInstance(clsid, outer, context, iid, out);
}

// While `missing`, the library's CoCreateInstance finds no WIC imaging factory.
inline void fake_wic(Driver& d, bool missing) {
  g_wic_missing = missing;
  patch_import(d.library(), "ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(&fake_co_create_instance));
}

// The number of GDI objects of this process where the system counts them;
// under Wine (which answers 0) the highest handle slot that new objects take:
// leaked objects push it up once the freed slots are used up.
inline unsigned long gdi_footprint() {
  if (const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return n;
  std::vector<HBRUSH> probes;
  unsigned long highest = 0;
  for (int i = 0; i < 64; ++i) {
    probes.push_back(CreateSolidBrush(RGB(i, 0, 0)));
    highest = std::max<unsigned long>(highest, reinterpret_cast<ULONG_PTR>(probes.back()) & 0xFFFF);
  }
  for (HBRUSH b : probes) DeleteObject(b);
  return highest;
}

// The GDI objects of this process, counted exactly: the system's count where it
// keeps one, else the live entries of the process's GDI handle table (Wine
// keeps it where Windows did, behind the PEB). Stock objects are not counted.
inline int gdi_object_count() {
  if (const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return static_cast<int>(n);
  struct Entry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;  // its top bit marks a stock object
    std::uint8_t type;
    std::uint8_t flags;
    std::uint64_t user;
  };
  constexpr std::size_t kTableInPeb = 0xf8;
  constexpr int kEntries = 0x10000;
  using QueryFn = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION info{};
  if (!query || query(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0) return -1;
  const auto* peb = reinterpret_cast<const unsigned char*>(info.PebBaseAddress);
  const Entry* table = *reinterpret_cast<const Entry* const*>(peb + kTableInPeb);
  if (!table) return -1;
  int n = 0;
  for (int i = 0; i < kEntries; ++i) n += table[i].type != 0 && (table[i].unique & 0x80) == 0 ? 1 : 0;
  return n;
}

// The kernel handles of this process: the system's count where it keeps one,
// else the handle values that name an object.
inline int handle_count() {
  DWORD n = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &n) && n != 0) return static_cast<int>(n);
  int found = 0;
  for (ULONG_PTR h = 4; h < 0x10000; h += 4) {
    DWORD flags = 0;
    found += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) ? 1 : 0;
  }
  return found;
}

// ---- the real mouse ---------------------------------------------------------

inline void send_mouse(DWORD flags, int x = 0, int y = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
    in.mi.dx = (x * 65536 + GetSystemMetrics(SM_CXSCREEN) - 1) / GetSystemMetrics(SM_CXSCREEN);
    in.mi.dy = (y * 65536 + GetSystemMetrics(SM_CYSCREEN) - 1) / GetSystemMetrics(SM_CYSCREEN);
  }
  SendInput(1, &in, sizeof in);
}

inline void mouse_to(int x, int y) {
  send_mouse(MOUSEEVENTF_MOVE, x, y);
  settle(3);
}
inline void mouse_down() {
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  settle(3);
}
inline void mouse_up() {
  send_mouse(MOUSEEVENTF_LEFTUP);
  settle(3);
}

// A click at client point (x, 17) of the bar.
inline void click_bar(HWND bar, int x) {
  const RECT r = window_rect(bar);
  mouse_to(r.left + x, r.top + 17);
  mouse_down();
  mouse_up();
}

inline int slot_centre(int slot) { return 34 + 38 * slot + 19; }
inline int plugin_centre(int j) { return 338 + 38 * j + 19; }

// The popup menu window, while one is open.
inline HWND open_menu_window() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu && IsWindowVisible(menu) ? menu : nullptr;
}

inline void key(WORD vk) {
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

// Clicks the bar's icon and, from another thread once the menu shows, presses
// the keys; the menu's modal loop runs on this thread meanwhile.
inline bool choose_from_menu(HWND bar, std::vector<WORD> keys) {
  bool seen = false;
  std::thread chooser([&] {
    for (int i = 0; i < 200 && !seen; ++i) {
      seen = open_menu_window() != nullptr;
      Sleep(25);
    }
    Sleep(100);
    for (WORD k : keys) {
      key(k);
      Sleep(60);
    }
    if (!seen) key(VK_ESCAPE);
  });
  click_bar(bar, 17);
  chooser.join();
  settle(5);
  return seen;
}

// Removes the stored script preference, so every run starts from simplified.
inline void clear_script_preference() {
  HKEY key_handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnel\\IME", 0, KEY_SET_VALUE, &key_handle) == ERROR_SUCCESS) {
    RegDeleteValueW(key_handle, L"ScriptMode");
    RegCloseKey(key_handle);
  }
}

inline int stored_script_mode() {
  DWORD value = 99, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Tarnel\\IME", L"ScriptMode", RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return -1;
  return static_cast<int>(value);
}

// ---- colours of the bar's glyphs --------------------------------------------

// Pixels of a slot drawn in the accent colour (blue) and in the text colour (grey).
struct GlyphInk {
  int accent = 0;
  int text = 0;
};

inline GlyphInk ink_in(const RgbImage& shot, RECT box) {
  GlyphInk ink;
  ink.accent = count(shot, box, [](Rgb c) { return c.b - c.r > 70 && c.b < 220; });
  ink.text = count(shot, box, [](Rgb c) { return c.r < 170 && c.b - c.r < 25 && c.b - c.r > -10; });
  return ink;
}

// Whether the bar's first slot shows 中 (accent) rather than 英 (text colour).
inline bool shows_chinese(HWND bar) {
  const GlyphInk ink = ink_in(grab_screen(window_rect(bar)), RECT{34, 0, 72, kBarHeight});
  return ink.accent > ink.text;
}

}  // namespace tsf_host
