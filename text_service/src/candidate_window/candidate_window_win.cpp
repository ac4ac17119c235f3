#include "candidate_window/candidate_window_win.h"

#include <windowsx.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "candidate_window/candidate_layout.h"
#include "common/com_guard_win.h"
#include "common/wide_win.h"
#include "common/window_module_ref_win.h"
#include "edit_session/edit_session_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "handwriting_panel/handwriting_panel_win.h"
#include "keystroke/page_size.h"
#include "panels/gdi_font_win.h"
#include "panels/popup_window_win.h"

namespace tarnel {
namespace {

using namespace candwin;

COLORREF colour(Rgb c) { return RGB(c.r, c.g, c.b); }

TextExtent measure(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return {size.cx, size.cy};
}

SelectedFont select_candidate_font(HDC dc) { return SelectedFont(dc, 17, L"Microsoft YaHei UI"); }

// The drawn width of the text's first 1, 2, ... units; empty when it cannot be measured.
std::vector<int> unit_extents(HDC dc, const std::wstring& text) {
  std::vector<int> extents(text.size());
  SIZE size{};
  if (text.empty() || !GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), 0, nullptr,
                                             extents.data(), &size)) {
    return {};
  }
  return extents;
}

// Where a word may go on to the next line: after each character, never
// between the halves of a surrogate pair.
std::vector<WordBreak> character_breaks(HDC dc, const std::wstring& word) {
  const std::vector<int> extents = unit_extents(dc, word);
  std::vector<WordBreak> breaks;
  for (std::size_t i = 0; i < extents.size(); ++i) {
    if (IS_HIGH_SURROGATE(word[i]) && i + 1 < extents.size()) continue;
    breaks.push_back({i + 1, extents[i]});
  }
  return breaks;
}

struct MeasuredPage {
  std::vector<std::wstring> labels, words;
  std::vector<MeasuredItem> items;
};

// The numbers and words of one page, measured in the window's font; the
// characters of a word only when it is wider than a line wrapped at
// `wrap_width` (under Wine every measuring call is a trip through the
// display driver, paid on each letter's show and paint).
MeasuredPage measure_page(HDC dc, const std::vector<std::string>& page, int wrap_width) {
  MeasuredPage m;
  for (std::size_t i = 0; i < page.size(); ++i) {
    m.labels.push_back(std::to_wstring(i + 1));
    m.words.push_back(to_wide(page[i]));
    const std::wstring& word = m.words.back();
    MeasuredItem item{measure(dc, m.labels.back()), measure(dc, word), {}};
    if (word_outruns_line(item.label, item.word, wrap_width)) item.breaks = character_breaks(dc, word);
    m.items.push_back(std::move(item));
  }
  return m;
}

// The size of the window that draws every candidate of the page, lines
// wrapped at `wrap_width`.
PageLayout measure_layout(const std::vector<std::string>& page, int wrap_width) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  PageLayout layout;
  {
    SelectedFont font = select_candidate_font(dc);
    layout = lay_out_page(measure_page(dc, page, wrap_width).items, 0, wrap_width);
  }
  DeleteDC(dc);
  return layout;
}

void draw_text(HDC dc, int x, int y, const std::wstring& text, Rgb c) {
  SetTextColor(dc, colour(c));
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// The reading as it fits into `room` pixels: a long one loses its start to an
// ellipsis, so the end, where the user types, stays in sight.
std::wstring fitted_reading(HDC dc, const std::wstring& reading, int room) {
  const std::vector<int> extents = unit_extents(dc, reading);
  if (extents.empty()) return reading;
  const std::wstring ellipsis = L"\u2026";
  std::size_t cut = reading_cut(extents, room, measure(dc, ellipsis).width);
  if (cut == 0) return reading;
  while (cut < reading.size() && IS_LOW_SURROGATE(reading[cut])) ++cut;  // never half a character
  return ellipsis + reading.substr(cut);
}

// Hides and closes windows of the class left behind by this process (another
// UI thread, an earlier load) or by processes that are gone; windows of other
// live processes are theirs.
void sweep_stale_windows(HWND keep) {
  HWND found = nullptr;
  while ((found = FindWindowExW(nullptr, found, kCandidateWindowClass, kCandidateWindowTitle)) != nullptr) {
    if (found == keep) continue;
    DWORD pid = 0;
    GetWindowThreadProcessId(found, &pid);
    bool stale = pid == 0 || pid == GetCurrentProcessId();
    if (!stale) {
      HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
      if (process) {
        CloseHandle(process);
      } else {
        stale = true;
      }
    }
    if (stale) hide_and_close(found, true, CloseHow::Post);
  }
}

void draw(HWND hwnd, HDC dc) {
  CandidateWindowState copy;
  {
    auto state = candidate_window_state();
    auto guard = state->lock();
    copy.preedit = guard->preedit;
    copy.words = guard->words;
    copy.page_start = guard->page_start;
    copy.selected = guard->selected;
    copy.wrap_width = guard->wrap_width;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  const int width = client.right - client.left;

  HBRUSH background = CreateSolidBrush(colour(kBackground));
  FillRect(dc, &client, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);

  SelectedFont font = select_candidate_font(dc);

  const std::wstring hint = L"\u270E\u624B\u5199";  // ✎手写
  const int hint_width = measure(dc, hint).width;
  if (!copy.preedit.empty()) {
    draw_text(dc, kTextLeft, kTopTextY, fitted_reading(dc, to_wide(copy.preedit), reading_room(width, hint_width)),
              kPreeditColour);
  }
  draw_text(dc, width - hint_width - kHintRight, kTopTextY, hint, kHintColour);

  HPEN pen = CreatePen(PS_SOLID, 1, colour(kSeparatorColour));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  MoveToEx(dc, 10, kSeparatorY, nullptr);
  LineTo(dc, width - 10, kSeparatorY);
  SelectObject(dc, old_pen);
  DeleteObject(pen);

  const MeasuredPage page =
      measure_page(dc, page_words(copy.words, copy.page_start, keys::candidates_per_page()), copy.wrap_width);
  const PageLayout layout = lay_out_page(page.items, copy.selected, copy.wrap_width);
  for (const ItemPlacement& item : layout.items) {
    Rgb label_colour = kLabelColour, word_colour = kWordColour;
    if (item.selected) {
      HBRUSH brush = CreateSolidBrush(colour(kHighlightColour));
      HGDIOBJ old_brush = SelectObject(dc, brush);
      HGDIOBJ previous_pen = SelectObject(dc, GetStockObject(NULL_PEN));
      for (const Box& box : item.highlight) RoundRect(dc, box.left, box.top, box.right, box.bottom, 12, 12);
      SelectObject(dc, previous_pen);
      SelectObject(dc, old_brush);
      DeleteObject(brush);
      label_colour = word_colour = kSelectedTextColour;
    }
    draw_text(dc, item.label_x, row_y(item.line, layout.line_step), page.labels[item.index], label_colour);
    const std::wstring& word = page.words[item.index];
    for (const WordPiece& piece : item.pieces) {
      draw_text(dc, piece.x, row_y(piece.line, layout.line_step), word.substr(piece.begin, piece.end - piece.begin),
                word_colour);
    }
  }
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  draw(hwnd, dc);
  EndPaint(hwnd, &ps);
}

// The window is destroyed before this returns when it belongs to the calling
// thread: a host may free the library as soon as the text service is gone. A
// window of another thread is asked by post (a sent message would wait on
// that thread); it holds the library loaded until it is destroyed.
void take_and_close(bool mark_hidden) {
  HWND window = nullptr;
  {
    auto state = candidate_window_state();
    auto guard = state->lock();
    window = std::exchange(guard->window, nullptr);
  }
  const bool own = window && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
  hide_and_close(window, true, own ? CloseHow::Send : CloseHow::Post);
  if (mark_hidden) candidate_window_state()->lock()->visible = false;
}

}  // namespace

SharedCell<CandidateWindowState> candidate_window_state() {
  static const SharedCell<CandidateWindowState> state = make_cell<CandidateWindowState>();
  return state;
}

void show_candidates(std::uint32_t client_id, ITfContext* context, TextServiceState& ts) {
  std::vector<std::string> words;
  std::size_t page_start = 0;
  {
    auto input = ts.input->lock();
    for (const Candidate& c : input->candidates) words.push_back(c.word);
    page_start = input->page_start;
  }
  if (words.empty()) {
    hide_candidate_window();
    return;
  }
  // The page shows what Space would commit: the words in the engine's output script.
  if (engine_script_mode() != 0) {
    keys::TypingEngine& engine = bound_typing_engine();
    const std::size_t end = std::min(words.size(), page_start + keys::candidates_per_page());
    for (std::size_t i = page_start; i < end; ++i) words[i] = engine.to_trad(words[i]);
  }

  // The composition's rectangle (left, top, bottom); without one, a strip
  // below the mouse cursor.
  POINT point{};
  int top = 0;
  const HRESULT hr = request_caret_rect(client_id, context, ts.composition_range);
  if (SUCCEEDED(hr) && caret_record().valid) {
    point = {caret_record().x, caret_record().y};
    top = caret_record().top;
  } else {
    if (!GetCursorPos(&point)) point = {};
    top = point.y;
    point.y += kCursorGap;
  }
  const screen::Area work = work_area_at(point);
  const int wrap_width = work.right - work.left;
  const PageLayout layout = measure_layout(page_words(words, page_start, keys::candidates_per_page()), wrap_width);
  const int width = layout.width, height = layout.height;
  const screen::Spot at = screen::place_beside({point.x, top, point.x, point.y}, work, width, height, kCaretGap);
  const std::string preedit = ts.input->get().buffer;

  auto state = candidate_window_state();
  HWND window = nullptr;
  {
    auto guard = state->lock();
    guard->preedit = preedit;
    guard->words = std::move(words);
    guard->page_start = page_start;
    guard->selected = 0;
    guard->wrap_width = wrap_width;
    guard->x = at.x;
    guard->y = at.y;
    window = guard->window;
  }
  if (window && !IsWindow(window)) {
    state->lock()->window = nullptr;
    window = nullptr;
  }
  if (!window) {
    if (!ensure_popup_class(kCandidateWindowClass, module_holding_wnd_proc<candidate_wnd_proc>)) return;
    sweep_stale_windows(nullptr);
    window = create_popup(kCandidateWindowClass, kCandidateWindowTitle, 10, 10);
    if (!window) return;
    state->lock()->window = window;
  }
  POINT placed{};
  {
    auto guard = state->lock();
    placed = {guard->x, guard->y};
    guard->visible = true;
  }
  show_popup_at(window, placed.x, placed.y, width, height);
  set_rounded_region(window, width, height, kCornerEllipse);
  InvalidateRect(window, nullptr, TRUE);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void hide_candidate_window() { take_and_close(true); }

void close_candidate_window() { take_and_close(false); }

LRESULT CALLBACK candidate_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN: {
      // The handwriting hint opens (or closes) the handwriting panel; other
      // clicks do nothing.
      RECT client{};
      GetClientRect(hwnd, &client);
      if (hits_hint(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), client.right - client.left))
        open_handwriting_panel(false, nullptr);
      return 0;
    }
    default:
      return popup_default_proc(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
