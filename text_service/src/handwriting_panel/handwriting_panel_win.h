// The handwriting panel: a non-activating popup where the user writes with the
// mouse or pen; 600 ms after the pen is lifted the strokes are recognised on a
// thread of their own and up to 8 candidates appear; a click on one types it
// into the focused program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "handwriting_panel/panel_layout.h"
#include "state/cell.h"

namespace tarnel {

struct HwPanelState {
  HWND window = nullptr;
  std::vector<hw_panel::Stroke> strokes;  // finished strokes, oldest first
  hw_panel::Stroke current_stroke;        // the stroke being drawn
  std::vector<std::string> candidates;    // best first, at most 8
  int x = hw_panel::kInitialX;
  int y = hw_panel::kInitialY;
  bool visible = false;
  bool drawing = false;
  bool recognizing = false;     // a recognition runs on its own thread
  bool recognize_again = false;  // the strokes changed while it ran: recognise them when it ends
  bool no_recogniser = false;    // the last recognition found nothing that reads handwriting
  std::uint64_t ink_version = 0;  // changes with the strokes; never repeats within the process
};

// Posted by the recognition thread; wparam is the ink version it recognised.
inline constexpr UINT kRecognitionDoneMessage = WM_APP + 1;

inline constexpr wchar_t kHwPanelClass[] = L"TarnelHwPanel";
inline constexpr wchar_t kHwPanelTitle[] = L"TarnelHw";

// The process-wide record (made on first use, kept until the process ends).
Cell<HwPanelState>& hw_panel_state();

// Shows the panel, or closes it when it is shown. From the status bar the
// panel opens below `anchor`; from the candidate window at its last position.
void open_handwriting_panel(bool from_bar, HWND anchor);

// Hides and destroys the panel and forgets its strokes and candidates.
void close_handwriting_panel();

LRESULT CALLBACK handwriting_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Draws one stroke (writing-box points) with the DC's pen, shifted by the box
// origin; a one-point stroke as a dot.
void draw_stroke(HDC dc, const hw_panel::Stroke& stroke);

// Types the text into the focused program as Unicode key events.
void send_unicode_text(const std::string& utf8);
void send_backspace();

}  // namespace tarnel
