/*
 * Runs the handwriting panel: a popup window whose procedure turns mouse input into strokes,
 * recognises them off the UI thread and sends the chosen candidate as keyboard input. All state
 * lives in one locked cell, hw_panel_state; handlers copy what they need under the lock and call
 * Windows or other handlers outside it. A finished stroke starts a timer, the timer starts a
 * background recognition tagged with the current ink_version, and a posted message brings the
 * outcome back. Every change to the ink bumps ink_version, so an outcome for older ink is taken
 * but not shown.
 */
#include "handwriting_panel/handwriting_panel_win.h"

#include <windowsx.h>

#include "common/wide_win.h"
#include "common/window_module_ref_win.h"
#include "handwriting_panel/background_recognition_win.h"
#include "handwriting_panel/recognition_client_win.h"
#include "panels/palette.h"
#include "panels/popup_window_win.h"

namespace tarnel {

using namespace hw_panel;

namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGuide{232, 237, 240};
constexpr Rgb kPlaceholder{168, 178, 185};
constexpr Rgb kInk{32, 38, 43};
constexpr Rgb kNoRecogniserInk{176, 58, 46};
// Shown in the strip when nothing on this system reads handwriting.
constexpr char kNoRecogniserText[] = "\xE6\xB2\xA1\xE6\x9C\x89\xE5\x8F\xAF\xE7\x94\xA8\xE7\x9A\x84\xE6\x89\x8B"
                                     "\xE5\x86\x99\xE8\xAF\x86\xE5\x88\xAB\xE5\x99\xA8";  // 没有可用的手写识别器

COLORREF colour(Rgb c) { return RGB(c.r, c.g, c.b); }

// TRUE erases the background, so paint starts from a cleared window.
void invalidate_all(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

// A GDI object selected into a DC for one drawing step, then put back and deleted.
class Selected {
 public:
  // Nothing is selected when creation failed; drawing then goes on with the DC's current object
  // and operator bool reports false. The destructor puts the old object back before deleting,
  // since a GDI object should not be deleted while selected.
  Selected(HDC dc, HGDIOBJ obj) : dc_(dc), obj_(obj), old_(obj ? SelectObject(dc, obj) : nullptr) {}
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  ~Selected() {
    if (obj_) {
      SelectObject(dc_, old_);
      DeleteObject(obj_);
    }
  }
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ obj_;
  HGDIOBJ old_;
};

// When the brush cannot be created, the area stays unfilled.
void fill(HDC dc, const screen::Area& b, Rgb c) {
  const RECT r = rect_of(b);
  if (HBRUSH brush = CreateSolidBrush(colour(c))) {
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
}

void frame(HDC dc, const screen::Area& b, Rgb c) {
  Selected pen(dc, CreatePen(PS_SOLID, 1, colour(c)));
  Rectangle(dc, b.left, b.top, b.right, b.bottom);
}

void line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

HFONT make_font(int height) {
  // A negative height asks for the character height rather than the cell height.
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei");
}

// Text centred on one line in the box, with a font already selected.
void centred(HDC dc, const std::wstring& text, const screen::Area& b, Rgb c) {
  RECT r = rect_of(b);
  SetTextColor(dc, colour(c));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void centred_with_font(HDC dc, const std::wstring& text, const screen::Area& b, Rgb c, int height) {
  Selected font(dc, make_font(height));
  if (font) centred(dc, text, b, c);
}

// Copies the state under the lock, then draws from the copies, so the lock is not held during GDI
// calls.
void paint(HWND hwnd) {
  std::vector<Stroke> strokes;
  Stroke current;
  std::vector<std::string> candidates;
  bool no_recogniser = false;
  {
    auto s = hw_panel_state().lock();
    strokes = s->strokes;
    current = s->current_stroke;
    candidates = s->candidates;
    no_recogniser = s->no_recogniser;
  }
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // When BeginPaint fails, nothing is drawn and EndPaint is not called.
  if (!dc) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  fill(dc, area_of(client), palette::kBackground);
  SetBkMode(dc, TRANSPARENT);

  fill(dc, kWritingBox, kWhite);
  frame(dc, kWritingBox, palette::kLine);
  {
    // A dotted cross through (140,125) and both diagonals between (10,10) and (270,240) guide the
    // writing.
    Selected dots(dc, CreatePen(PS_DOT, 1, colour(kGuide)));
    line(dc, 140, 10, 140, 240);
    line(dc, 10, 125, 270, 125);
    line(dc, 10, 10, 270, 240);
    line(dc, 270, 10, 10, 240);
  }
  // The placeholder shows only when there is no ink at all, counting a stroke still being drawn.
  if (strokes.empty() && current.empty())
    centred_with_font(dc, L"\u5728\u6B64\u624B\u5199", {10, 111, 270, 240}, kPlaceholder, 16);  // 在此手写
  {
    Selected pen(dc, CreatePen(PS_SOLID, 5, colour(kInk)));
    for (const Stroke& s : strokes) draw_stroke(dc, s);
    draw_stroke(dc, current);
  }

  fill(dc, kCandidateStrip, kWhite);
  frame(dc, kCandidateStrip, palette::kLine);
  // The no-recogniser notice yields to any candidates and replaces the usual placeholder.
  if (candidates.empty() && no_recogniser) {
    centred_with_font(dc, to_wide(kNoRecogniserText), kCandidateStrip, kNoRecogniserInk, 14);
  } else if (candidates.empty()) {
    centred_with_font(dc, L"\u5019\u9009\u533A", kCandidateStrip, kPlaceholder, 14);  // 候选区
  } else {
    // Cells start at x = 10 and are w wide, so candidate j spans 10 + j*w to 10 + (j+1)*w; each
    // cell after the first gets a divider at its left edge.
    const int w = candidate_cell_width(candidates.size());
    Selected font(dc, make_font(24));
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      const int left = 10 + static_cast<int>(j) * w;
      if (j > 0) {
        Selected divider(dc, CreatePen(PS_SOLID, 1, colour(palette::kLine)));
        line(dc, left, 252, left, 282);
      }
      // The first candidate is drawn in the accent colour, the rest in plain text colour.
      if (font) centred(dc, to_wide(candidates[j]), {left, 244, left + w, 290}, j == 0 ? palette::kAccent : palette::kText);
    }
  }
  for (int i = 0; i < kButtonCount; ++i) {
    fill(dc, button_box(i), palette::kLine);
    const std::u16string label = kButtonLabels[i];
    // Copies the 16-bit units one by one into the wide string; Windows' wchar_t is 16 bits.
    centred_with_font(dc, std::wstring(label.begin(), label.end()), button_box(i), palette::kText, 14);
  }
  EndPaint(hwnd, &ps);
}

// Bumping ink_version makes any recognition still running report for a version that no longer
// matches, so its outcome is not shown.
void clear_writing(HwPanelState& s) {
  s.strokes.clear();
  s.current_stroke.clear();
  s.candidates.clear();
  ++s.ink_version;
}

// Recognises the strokes written so far on a thread of its own; while one
// recognition runs, the next waits for it to end.
void request_recognition(HWND hwnd) {
  std::vector<Stroke> strokes;
  std::uint64_t ticket = 0;
  {
    auto s = hw_panel_state().lock();
    // While a recognition runs, only a flag is set, so any number of requests in that time yield
    // one later run.
    if (s->recognizing) {
      s->recognize_again = true;
      return;
    }
    // With no strokes, the candidates are cleared and no thread is started.
    if (s->strokes.empty()) {
      s->candidates.clear();
    } else {
      s->recognizing = true;
      strokes = s->strokes;
      // The ticket is the ink version of these very strokes; on_recognition_done compares it to
      // tell fresh from stale.
      ticket = s->ink_version;
    }
  }
  if (strokes.empty()) {
    invalidate_all(hwnd);
    return;
  }
  // If no thread starts, recognizing is reset so the next request can try again.
  if (!start_background_recognition(std::move(strokes), ticket, hwnd, kRecognitionDoneMessage))
    hw_panel_state().lock()->recognizing = false;
}

// The outcome of the recognition of ink version `ticket`: shown when the
// strokes are still those, dropped when they changed meanwhile.
void on_recognition_done(HWND hwnd, std::uint64_t ticket) {
  std::optional<Recognition> outcome = take_background_recognition(ticket);
  bool again = false;
  {
    auto s = hw_panel_state().lock();
    // No outcome, or a panel reset since (recognizing false), leaves the state alone.
    if (!outcome || !s->recognizing) return;
    s->recognizing = false;
    again = std::exchange(s->recognize_again, false);
    // A stale outcome is discarded, yet recognizing is still cleared and a queued rerun still
    // starts.
    if (ticket == s->ink_version) {
      s->candidates = std::move(outcome->candidates);
      s->no_recogniser = outcome->no_recogniser;
    }
  }
  invalidate_all(hwnd);
  // Called outside the lock because request_recognition takes the lock itself.
  if (again) request_recognition(hwnd);
}

void on_undo(HWND hwnd) {
  std::size_t remaining;
  {
    auto s = hw_panel_state().lock();
    if (s->strokes.empty()) return;
    s->strokes.pop_back();
    ++s->ink_version;
    remaining = s->strokes.size();
  }
  invalidate_all(hwnd);
  // With strokes left, the rest are recognised again; with none, the candidates are cleared at
  // once.
  if (remaining > 0) {
    request_recognition(hwnd);
  } else {
    hw_panel_state().lock()->candidates.clear();
    invalidate_all(hwnd);
  }
}

void on_button(HWND hwnd, Button b) {
  switch (b) {
    case Button::Undo:
      on_undo(hwnd);
      return;
    case Button::Clear:
      clear_writing(*hw_panel_state().lock());
      // Stops a pending timer so nothing runs for the cleared ink.
      KillTimer(hwnd, kRecogniseTimer);
      invalidate_all(hwnd);
      return;
    case Button::Backspace:
      send_backspace();
      return;
    case Button::Close:
      close_handwriting_panel();
      return;
  }
}

void on_button_down(HWND hwnd, int x, int y) {
  if (auto b = button_at(x, y)) {
    on_button(hwnd, *b);
    return;
  }
  // The count is read under one lock and the index checked again under a second, since the
  // candidates may change in between.
  const std::size_t n = hw_panel_state().lock()->candidates.size();
  if (auto k = candidate_at(x, y, n)) {
    std::string chosen;
    {
      auto s = hw_panel_state().lock();
      if (*k >= s->candidates.size()) return;
      chosen = s->candidates[*k];
    }
    // The text is sent outside the lock, and then the ink is cleared for the next character.
    send_unicode_text(chosen);
    clear_writing(*hw_panel_state().lock());
    invalidate_all(hwnd);
    return;
  }
  if (!in_writing_box(x, y)) return;
  // Capture keeps moves and the button-up coming even when the pointer leaves the window.
  SetCapture(hwnd);
  KillTimer(hwnd, kRecogniseTimer);  // a pending recognition waits for this stroke
  {
    auto s = hw_panel_state().lock();
    s->drawing = true;
    s->current_stroke.clear();
    s->current_stroke.push_back(pen_down_point(x, y));
  }
  invalidate_all(hwnd);
}

void on_mouse_move(HWND hwnd, int x, int y) {
  {
    auto s = hw_panel_state().lock();
    if (!s->drawing) return;
    // When pen_move_point yields no point, nothing is added and nothing is redrawn.
    const auto p = pen_move_point(s->current_stroke, x, y);
    if (!p) return;
    s->current_stroke.push_back(*p);
  }
  const RECT box = rect_of(kWritingBox);
  // Only the writing box is redrawn, without erasing its background.
  InvalidateRect(hwnd, &box, FALSE);
}

void on_button_up(HWND hwnd) {
  {
    auto s = hw_panel_state().lock();
    if (!s->drawing) return;
  }
  // ReleaseCapture sends WM_CAPTURECHANGED with no new owner, so on_capture_lost may end the
  // stroke first; the block below then finds current_stroke empty and adds nothing twice.
  ReleaseCapture();
  {
    auto s = hw_panel_state().lock();
    s->drawing = false;
    if (!s->current_stroke.empty()) {
      s->strokes.push_back(std::move(s->current_stroke));
      ++s->ink_version;
    }
    s->current_stroke.clear();
  }
  invalidate_all(hwnd);
  // Setting the same timer id again restarts its delay, so recognition waits until the pen has
  // paused for kRecogniseDelayMs.
  SetTimer(hwnd, kRecogniseTimer, kRecogniseDelayMs, nullptr);
}

// The capture went elsewhere (another window took it, a menu opened): the pen
// is no longer down here, so the stroke ends where it got to.
void on_capture_lost(HWND hwnd) {
  bool had_points = false;
  {
    auto s = hw_panel_state().lock();
    if (!s->drawing) return;
    s->drawing = false;
    had_points = !s->current_stroke.empty();
    if (had_points) {
      s->strokes.push_back(std::move(s->current_stroke));
      ++s->ink_version;
    }
    s->current_stroke.clear();
  }
  invalidate_all(hwnd);
  // A stroke with no points starts no recognition.
  if (had_points) SetTimer(hwnd, kRecogniseTimer, kRecogniseDelayMs, nullptr);
}

// Destroyed by someone else than close_handwriting_panel (a WM_CLOSE sent
// to it): the record forgets it, so that the next open shows a new one.
void on_destroy(HWND hwnd) {
  {
    auto s = hw_panel_state().lock();
    // Only when the record still names this window; close_handwriting_panel clears window first
    // and does its own reset, so this block is skipped there.
    if (s->window == hwnd) {
      s->window = nullptr;
      s->visible = false;
      s->drawing = false;
      s->recognizing = false;
      s->recognize_again = false;
      clear_writing(*s);
    }
  }
  // The recogniser child goes with the panel rather than with the host.
  end_recogniser_child();
}

}  // namespace

Cell<HwPanelState>& hw_panel_state() {
  static auto* cell = new Cell<HwPanelState>();  // kept until the process ends
  return *cell;
}

void draw_stroke(HDC dc, const Stroke& stroke) {
  if (stroke.empty()) return;
  // Stroke points are relative to the writing box; kBoxOrigin moves them to client coordinates.
  auto px = [](float v) { return truncate_to_int(v) + kBoxOrigin; };
  MoveToEx(dc, px(stroke[0].x), px(stroke[0].y), nullptr);
  if (stroke.size() == 1) {
    // LineTo leaves out its end point, so a one-point stroke is drawn as a one-pixel step and
    // still shows a dot.
    LineTo(dc, px(stroke[0].x) + 1, px(stroke[0].y) + 1);
    return;
  }
  for (std::size_t i = 1; i < stroke.size(); ++i) LineTo(dc, px(stroke[i].x), px(stroke[i].y));
}

void open_handwriting_panel(bool from_bar, HWND anchor) {
  // Opening an already visible panel closes it instead.
  if (hw_panel_state().lock()->visible) {
    close_handwriting_panel();
    return;
  }
  const screen::Area bar = from_bar ? window_area(anchor) : screen::Area{};
  POINT stored{};
  {
    auto s = hw_panel_state().lock();
    stored = {s->x, s->y};
  }
  // Opened from the bar, the panel uses the bar's work area; otherwise it uses the work area at
  // its stored position.
  const screen::Area work = from_bar ? work_area_of(anchor) : work_area_at(stored);
  HWND window;
  Position pos;
  {
    auto s = hw_panel_state().lock();
    pos = panel_position(from_bar, bar, {s->x, s->y}, work);
    s->x = pos.x;
    s->y = pos.y;
    // A handle whose window is gone is dropped, so a new window is created below.
    if (s->window && !IsWindow(s->window)) s->window = nullptr;
    window = s->window;
  }
  if (!window) {
    if (!ensure_popup_class(kHwPanelClass, module_holding_wnd_proc<handwriting_wnd_proc>)) return;
    // The window is created once and reused; the small initial size is replaced when show_popup_at
    // sizes it.
    window = create_popup(kHwPanelClass, kHwPanelTitle, 10, 10);
    if (!window) return;
    hw_panel_state().lock()->window = window;
  }
  show_popup_at(window, pos.x, pos.y, kClientWidth, kClientHeight);
  invalidate_all(window);
  hw_panel_state().lock()->visible = true;
}

void close_handwriting_panel() {
  // The window is taken out of the record before it closes, so on_destroy for it skips its reset
  // and this function does the reset.
  HWND window = std::exchange(hw_panel_state().lock()->window, nullptr);
  if (window) {
    KillTimer(window, kRecogniseTimer);  // a window of another thread loses its timer when destroyed
    close_from_any_thread(window);
  }
  {
    auto s = hw_panel_state().lock();
    clear_writing(*s);
    s->drawing = false;
    s->recognizing = false;
    s->recognize_again = false;
    s->no_recogniser = false;
  }
  hw_panel_state().lock()->visible = false;
}

LRESULT CALLBACK handwriting_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The coordinates are only meaningful for the mouse messages that use them.
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (msg) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_NCHITTEST:
      // The whole window counts as client area, so every click reaches the mouse handlers.
      return HTCLIENT;
    case WM_TIMER:
      if (wparam == kRecogniseTimer) {
        // Killed on its first tick, so the timer fires once per finished stroke.
        KillTimer(hwnd, kRecogniseTimer);
        request_recognition(hwnd);
      }
      return 0;
    case kRecognitionDoneMessage:
      on_recognition_done(hwnd, static_cast<std::uint64_t>(wparam));
      return 0;
    case WM_DESTROY:
      on_destroy(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      on_mouse_move(hwnd, x, y);
      return 0;
    case WM_LBUTTONDOWN:
      on_button_down(hwnd, x, y);
      return 0;
    case WM_LBUTTONUP:
      on_button_up(hwnd);
      return 0;
    case WM_CAPTURECHANGED:
      // Capture taken by another window, or released (null), ends the stroke; capture moving to
      // this window does not.
      if (reinterpret_cast<HWND>(lparam) != hwnd) on_capture_lost(hwnd);
      return 0;
    default:
      return popup_default_proc(hwnd, msg, wparam, lparam);
  }
}

void send_unicode_text(const std::string& utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  if (units.empty()) return;
  std::vector<INPUT> inputs;
  for (char16_t u : units) {
    // Each UTF-16 unit becomes a key-down and a key-up, so a character outside the basic plane is
    // sent as two surrogate units.
    for (DWORD flags : {DWORD{KEYEVENTF_UNICODE}, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}}) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wScan = u;
      in.ki.dwFlags = flags;
      inputs.push_back(in);
    }
  }
  // One SendInput call inserts all the events together, without other input in between.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void send_backspace() {
  INPUT inputs[2]{};
  for (int i = 0; i < 2; ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = VK_BACK;
    inputs[i].ki.dwFlags = i ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(2, inputs, sizeof(INPUT));
}

}  // namespace tarnel
