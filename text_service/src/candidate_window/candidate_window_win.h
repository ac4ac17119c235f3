// The candidate window: a non-activating popup below the composition with the
// typed letters, a handwriting hint and the current page of candidates. One
// window per process, shared by all text services of the process.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/tsf_decl.h"
#include "state/cell.h"
#include "state/text_service_state_win.h"

namespace tarnel {

struct CandidateWindowState {
  HWND window = nullptr;
  bool visible = false;
  std::string preedit;             // typed letters at the last show
  std::vector<std::string> words;  // every candidate's word
  std::size_t page_start = 0;
  std::size_t selected = 0;  // within the page; 0 on every show
  int wrap_width = 0;        // where the page's lines wrap: the work area's width
  int x = 0;                 // the window's top-left corner on the screen
  int y = 0;
};

// The process-wide record, made empty on first use.
SharedCell<CandidateWindowState> candidate_window_state();

// Shows the current page of `state`'s candidates 4 px below the composition
// (or by the mouse cursor when its place cannot be read), kept on the
// monitor's work area: above the composition when there is no room below it.
// Hides the window when there are no candidates. Failures are swallowed.
void show_candidates(std::uint32_t client_id, ITfContext* context, TextServiceState& state);

// Forgets the window, hides it and destroys it (at once when it is the calling
// thread's); marks it not visible. The window holds a module reference until
// it is destroyed.
void hide_candidate_window();
// The same, leaving the visible mark as it was.
void close_candidate_window();

LRESULT CALLBACK candidate_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

inline constexpr wchar_t kCandidateWindowClass[] = L"TarnelCandidateWindow";
inline constexpr wchar_t kCandidateWindowTitle[] = L"TarnelCand";

}  // namespace tarnel
