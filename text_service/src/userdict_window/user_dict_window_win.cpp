#include "userdict_window/user_dict_window_win.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "common/wide_win.h"
#include "common/window_module_ref_win.h"
#include "engine_binding/engine_binding_win.h"
#include "engine_binding/library_paths.h"
#include "panels/colour_text_win.h"
#include "panels/palette.h"
#include "panels/popup_window_win.h"
#include "user_folders/user_folders.h"
#include "userdict_window/damaged_note.h"

namespace tarnel {
namespace {

constexpr DWORD kWindowStyle = 0x008F0000;  // border, system menu, sizing frame, minimise and maximise boxes
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 560;
constexpr Rgb kHeaderBand{237, 241, 243};
constexpr Rgb kSelectedBand{251, 238, 232};
constexpr Rgb kBlockedText{130, 136, 141};  // greyer than the text, and still readable
constexpr Rgb kNoteBand{253, 243, 230};      // a warm band: something to check, not an error of this window
constexpr Rgb kNoteText{128, 62, 8};
constexpr int kNotePad = 6;
constexpr int kParagraphGap = 6;

COLORREF colour(Rgb c) { return RGB(c.r, c.g, c.b); }

HFONT make_font(int height, int weight) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei UI");
}

// The two fonts, created once per process and kept.
HFONT ui_font(bool bold) {
  static HFONT normal = nullptr;
  static HFONT heavy = nullptr;
  HFONT& slot = bold ? heavy : normal;
  if (!slot) slot = make_font(17, bold ? 600 : 400);
  return slot;
}

// The smaller face of a message that takes two lines, created once and kept.
HFONT message_font() {
  static HFONT small = make_font(13, 400);
  return small;
}

// The note as drawn: its lines, in the first face that shows them whole in
// the room the list can give up.
struct NoteLines {
  std::vector<std::string> lines;
  std::vector<bool> opens_paragraph;  // of each line: a gap above it, but for the first
  HFONT font = nullptr;
  int line_height = 0;
  int gaps() const { return static_cast<int>(std::count(opens_paragraph.begin(), opens_paragraph.end(), true)) - 1; }
  int band_height() const {
    return lines.empty() ? 0 : static_cast<int>(lines.size()) * line_height + gaps() * kParagraphGap + 2 * kNotePad;
  }
};

NoteLines note_lines(HDC dc, const std::string& note, int w, int h) {
  NoteLines out;
  if (note.empty()) return out;
  const int room = h - 196 - 4 - kDictRowHeight;  // the list keeps one row
  const int width = w - 24 - 2 * kNotePad;
  for (HFONT font : {ui_font(false), message_font()}) {
    if (!font) continue;
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    out.font = font;
    out.line_height = metrics.tmHeight + metrics.tmExternalLeading + 2;
    const auto measure = [dc](std::string_view piece) {
      const std::wstring wide = to_wide(std::string(piece));
      SIZE size{};
      GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
      return static_cast<int>(size.cx);
    };
    out.lines.clear();
    out.opens_paragraph.clear();
    for (std::string_view rest = note;;) {
      const std::size_t end = rest.find('\n');
      bool first = true;
      for (std::string& line : wrap_note(rest.substr(0, end), width, measure)) {
        out.opens_paragraph.push_back(std::exchange(first, false));
        out.lines.push_back(std::move(line));
      }
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    SelectObject(dc, old);
    if (out.band_height() <= room) return out;
  }
  // A window too small even for the small face: the lines that fit, the
  // last one ending in an ellipsis.
  const int lines_in_room = (room - 2 * kNotePad - kParagraphGap) / std::max(out.line_height, 1);
  const std::size_t fit = static_cast<std::size_t>(std::max(1, lines_in_room));
  if (out.lines.size() > fit) {
    out.lines.resize(fit);
    out.opens_paragraph.resize(fit);
    out.lines.back() += "…";
  }
  return out;
}

// The layout of the window as it is now, the note's band included.
UserDictLayout current_layout(HWND hwnd) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const std::string note = user_dict_state()->lock()->note;
  int note_height = 0;
  if (!note.empty())
    if (HDC dc = GetDC(hwnd)) {
      note_height = note_lines(dc, note, rc.right, rc.bottom).band_height();
      ReleaseDC(hwnd, dc);
    }
  return user_dict_layout(rc.right, rc.bottom, note_height);
}

void create_edit_control(HWND parent, HINSTANCE instance, int id) {
  CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 10, 10,
                  parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void create_button_control(HWND parent, HINSTANCE instance, int id, const wchar_t* text) {
  CreateWindowExW(0, L"BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void move_control(HWND parent, int id, const Rect& r) {
  if (HWND child = GetDlgItem(parent, id)) SetWindowPos(child, nullptr, r.x, r.y, r.width, r.height, SWP_SHOWWINDOW);
}

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(window, text.data(), length + 1), 0)));
  return text;
}

std::string get_control_text(HWND parent, int id) {
  HWND child = GetDlgItem(parent, id);
  return child ? from_wide(window_text(child)) : std::string();
}

void set_control_text(HWND parent, int id, const std::string& text) {
  if (HWND child = GetDlgItem(parent, id)) SetWindowTextW(child, to_wide(text).c_str());
}

std::string unicode_lower(const std::string& text) {
  const std::wstring wide = to_wide(text);
  if (wide.empty()) return text;
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), static_cast<int>(wide.size()),
                              nullptr, 0, nullptr, nullptr, 0);
  if (n <= 0) return text;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), static_cast<int>(wide.size()), out.data(), n,
                nullptr, nullptr, 0);
  return from_wide(out);
}

SIZE client_size(HWND hwnd) {
  RECT rc{};
  if (!GetClientRect(hwnd, &rc)) return {0, 0};
  return {rc.right - rc.left, rc.bottom - rc.top};
}

DictWindow dict_window(HWND hwnd) {
  DictWindow w;
  w.control_text = [hwnd](int id) { return get_control_text(hwnd, id); };
  w.confirm = [hwnd](const std::string& text, const std::string& caption) {
    return MessageBoxW(hwnd, to_wide(text).c_str(), to_wide(caption).c_str(), MB_OKCANCEL | MB_ICONWARNING) == IDOK;
  };
  w.inform = [hwnd](const std::string& text, const std::string& caption) {
    MessageBoxW(hwnd, to_wide(text).c_str(), to_wide(caption).c_str(), MB_ICONINFORMATION);
  };
  w.relayout = [hwnd] {
    layout_user_dict(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
  };
  w.invalidate = [hwnd] { InvalidateRect(hwnd, nullptr, TRUE); };
  w.lower = unicode_lower;
  return w;
}

void draw_text(HDC dc, const std::string& text, RECT rc, UINT format) {
  const std::wstring wide = to_wide(text);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, format);
}

void fill(HDC dc, RECT rc, Rgb c) {
  HBRUSH brush = CreateSolidBrush(colour(c));
  FillRect(dc, &rc, brush);
  DeleteObject(brush);
}

void line(HDC dc, int x0, int y, int x1) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour(palette::kLine));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y, nullptr);
  LineTo(dc, x1, y);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The message at the right end of the status line. One holding an emoji is
// drawn as the panels draw emoji, through Direct2D with colour fonts: GDI
// would draw empty boxes.
void draw_message(HDC dc, const std::string& message, const RECT& box) {
  const std::wstring wide = to_wide(message);
  if (holds_supplementary(wide) &&
      draw_colour_line(dc, box, wide, L"Microsoft YaHei UI", 17.0f, palette::kAccent, palette::kBackground))
    return;
  SetTextColor(dc, colour(palette::kAccent));
  RECT one = box;
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &one, DT_SINGLELINE | DT_CALCRECT);
  HFONT small = message_font();
  if (one.right - one.left <= box.right - box.left || !small) {
    draw_text(dc, message, box, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_RIGHT);
    return;
  }
  // Too long for one line beside the counts: two lines in a smaller face,
  // centred in the line's height, so that the reason can still be read.
  const HGDIOBJ old = SelectObject(dc, small);
  constexpr UINT kTwoLines = DT_WORDBREAK | DT_EDITCONTROL | DT_RIGHT;
  RECT needed = box;
  const int height = DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &needed, kTwoLines | DT_CALCRECT);
  RECT placed = box;
  placed.top += std::max(0, (static_cast<int>(box.bottom - box.top) - height) / 2);
  draw_text(dc, message, placed, kTwoLines | DT_END_ELLIPSIS);
  SelectObject(dc, old);
}

// The note's lines on its band, each as wrapped, from the band's left.
void draw_note(HDC dc, const NoteLines& note, const Rect& band) {
  fill(dc, {band.x, band.y, band.x + band.width, band.y + band.height}, kNoteBand);
  const HGDIOBJ old = SelectObject(dc, note.font);
  SetTextColor(dc, colour(kNoteText));
  int top = band.y + kNotePad;
  for (std::size_t i = 0; i < note.lines.size(); ++i) {
    if (i > 0 && note.opens_paragraph[i]) top += kParagraphGap;
    draw_text(dc, note.lines[i], {band.x + kNotePad, top, band.x + band.width - kNotePad, top + note.line_height},
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    top += note.line_height;
  }
  SelectObject(dc, old);
  SetTextColor(dc, colour(palette::kText));
}

void paint(HWND hwnd) {
  const UserDictState s = user_dict_state()->get();  // drawing works on the copy
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  const SIZE size = client_size(hwnd);
  const int w = size.cx, h = size.cy;
  const NoteLines note = note_lines(dc, s.note, w, h);
  const UserDictLayout l = user_dict_layout(w, h, note.band_height());
  fill(dc, {0, 0, w, h}, palette::kBackground);
  SetBkMode(dc, TRANSPARENT);

  HGDIOBJ old_font = nullptr;
  if (HFONT f = ui_font(false)) old_font = SelectObject(dc, f);
  SetTextColor(dc, colour(palette::kText));
  constexpr UINT kLineV = DT_SINGLELINE | DT_VCENTER;
  draw_text(dc, "输入:", {12, 10, 60, 38}, kLineV);
  draw_text(dc, "词语:", {12, 50, 60, 78}, kLineV);
  draw_text(dc, "拼音:", {l.a + 60, 50, l.a + 108, 78}, kLineV);
  draw_text(dc, "词频:", {l.a + l.b + 108, 50, l.a + l.b + 156, 78}, kLineV);

  fill(dc, {12, 90, w - 12, kDictListTop}, kHeaderBand);
  if (HFONT f = ui_font(true)) SelectObject(dc, f);
  const char* headers[] = {"拼音", "词语", "词频"};
  for (int i = 0; i < 3; ++i) {
    if (l.column_width[i] > 0)
      draw_text(dc, headers[i], {l.column_x[i] + 6, 90, l.column_x[i] + l.column_width[i], kDictListTop}, kLineV);
  }
  if (HFONT f = ui_font(false)) SelectObject(dc, f);
  line(dc, 12, kDictListTop, w - 12);

  for (int i = 0; i < l.visible_rows; ++i) {
    const std::size_t index = static_cast<std::size_t>(s.scroll) + static_cast<std::size_t>(i);
    if (index >= s.rows.size()) break;
    const DictRow& row = s.rows[index];
    const int top = kDictListTop + kDictRowHeight * i;
    const int bottom = top + kDictRowHeight;
    if (s.selected && *s.selected == index) {
      fill(dc, {12, top, w - 26, bottom}, kSelectedBand);
      SetTextColor(dc, colour(palette::kAccent));
    } else {
      SetTextColor(dc, colour(row.blocked ? kBlockedText : palette::kText));
    }
    const std::string cells[] = {row.key, dict_row_word_text(row), std::to_string(row.weight)};
    for (int c = 0; c < 3; ++c) {
      if (l.column_width[c] > 0)
        draw_text(dc, cells[c], {l.column_x[c] + 6, top, l.column_x[c] + l.column_width[c], bottom},
                  kLineV | DT_END_ELLIPSIS);
    }
    line(dc, 12, bottom, w - 26);
  }
  SetTextColor(dc, colour(palette::kText));
  if (s.rows.empty()) draw_text(dc, user_dict_empty_text(s.query), {12, 146, w - 26, 186}, kLineV | DT_CENTER);

  if (!note.lines.empty()) draw_note(dc, note, l.note);

  const Rect& line_box = l.status_line;
  const RECT status{line_box.x, line_box.y, line_box.x + line_box.width, line_box.y + line_box.height};
  // The counts keep their whole width at the left; the message takes what is
  // left at the right end, cut with an ellipsis when it is longer.
  const std::string counts_text = user_dict_status_line(s);
  const std::wstring counts_wide = to_wide(counts_text);
  RECT counts = status;
  DrawTextW(dc, counts_wide.c_str(), static_cast<int>(counts_wide.size()), &counts, kLineV | DT_CALCRECT);
  counts = {status.left, status.top, std::min(counts.right, status.right), status.bottom};
  draw_text(dc, counts_text, counts, kLineV | DT_END_ELLIPSIS);
  if (!s.message.empty())
    draw_message(dc, s.message, {std::min(counts.right + 12, status.right), status.top, status.right, status.bottom});
  if (old_font) SelectObject(dc, old_font);
  EndPaint(hwnd, &ps);
}

void scroll_to(HWND hwnd, ScrollRequest request, int thumb, int wheel) {
  const int visible = current_layout(hwnd).visible_rows;
  std::int32_t pos = 0;
  {
    auto s = user_dict_state()->lock();
    s->scroll = user_dict_scroll(s->scroll, s->rows.size(), visible, request, thumb, wheel);
    pos = s->scroll;
  }
  if (HWND bar = GetDlgItem(hwnd, kDictScrollBar)) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

ScrollRequest scroll_request(WORD code) {
  switch (code) {
    case SB_LINEUP: return ScrollRequest::LineUp;
    case SB_LINEDOWN: return ScrollRequest::LineDown;
    case SB_PAGEUP: return ScrollRequest::PageUp;
    case SB_PAGEDOWN: return ScrollRequest::PageDown;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return ScrollRequest::Thumb;
    case SB_TOP: return ScrollRequest::Top;
    case SB_BOTTOM: return ScrollRequest::Bottom;
    default: return ScrollRequest::Other;
  }
}

void select_row_at(HWND hwnd, int y) {
  // Only a row the list shows: below it are the note and the status line.
  if (y >= kDictListTop + current_layout(hwnd).visible_rows * kDictRowHeight) return;
  DictRow row;
  {
    auto s = user_dict_state()->lock();
    const auto index = user_dict_row_at(y, s->scroll);
    if (!index || *index >= s->rows.size()) return;
    s->selected = *index;
    row = s->rows[*index];
  }
  set_control_text(hwnd, kDictWordBox, row.value);
  set_control_text(hwnd, kDictPinyinBox, row.key);
  set_control_text(hwnd, kDictWeightBox, std::to_string(row.weight));
  InvalidateRect(hwnd, nullptr, TRUE);
}

void run_command(HWND hwnd, int id) {
  const UserDictCell& state = user_dict_state();
  const DictEngine engine = management_dict_engine();
  const DictWindow window = dict_window(hwnd);
  switch (id) {
    case kDictSearchButton: start_dict_search(state, engine, window); break;
    case kDictSaveButton: save_dict_entry(state, engine, window); break;
    case kDictDeleteButton: delete_main_entry(state, engine, window); break;
    case kDictPrevButton: change_dict_page(state, engine, window, -1); break;
    case kDictNextButton: change_dict_page(state, engine, window, 1); break;
    case kDictBlockButton: apply_word_list_action(state, engine, window, WordListAction::Block); break;
    case kDictPinButton: apply_word_list_action(state, engine, window, WordListAction::Pin); break;
    case kDictUnblockButton: apply_word_list_action(state, engine, window, WordListAction::Unblock); break;
    default: break;
  }
}

// The button that Enter presses in a control: the search box searches, the
// three entry boxes save, a button presses itself.
int enter_command(int id) {
  switch (id) {
    case kDictSearchBox: return kDictSearchButton;
    case kDictWordBox:
    case kDictPinyinBox:
    case kDictWeightBox: return kDictSaveButton;
    default: return id;
  }
}

// The control Tab moves to: the ids run in reading order (search box and
// button, the three boxes, save, delete, then the bottom row), and the layout
// reorders the windows themselves, so the ids decide, not the z-order.
int tab_neighbour(int id, bool backwards) {
  constexpr int first = kDictSearchBox, count = kDictUnblockButton - kDictSearchBox + 1;
  return first + ((id - first) + (backwards ? count - 1 : 1)) % count;
}

Rgb system_colour(int index) {
  const COLORREF c = GetSysColor(index);
  return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// The word box is an edit control, which draws with GDI: emoji come out as
// empty boxes. A word holding one is drawn over the box's text again as the
// status line draws its emoji, through Direct2D with colour fonts, from where
// the box starts its text. Text scrolled sideways or selected keeps the box's
// own drawing, as does a process where Direct2D cannot draw.
void draw_word_box_emoji(HWND box) {
  const std::wstring text = window_text(box);
  if (!holds_supplementary(text)) return;
  RECT format{};
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  DWORD from = 0, to = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  const LRESULT first = SendMessageW(box, EM_POSFROMCHAR, 0, 0);
  if ((from != to && GetFocus() == box) || (first != -1 && static_cast<short>(LOWORD(first)) < format.left)) return;
  RECT client{};
  GetClientRect(box, &client);
  HDC dc = GetDC(box);
  if (!dc) return;
  HideCaret(box);
  draw_colour_line(dc, {format.left, client.top, format.right, client.bottom}, text, L"Microsoft YaHei UI", 17.0f,
                   system_colour(COLOR_WINDOWTEXT), system_colour(COLOR_WINDOW), DWRITE_TEXT_ALIGNMENT_LEADING);
  ShowCaret(box);
  ReleaseDC(box, dc);
}

// Messages after which the edit control may have drawn its text itself.
bool may_draw_text(UINT msg) {
  switch (msg) {
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_SETTEXT:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_REPLACESEL:
    case WM_LBUTTONUP:
    case WM_SETFOCUS:
    case WM_KILLFOCUS: return true;
    default: return false;
  }
}

// The window is no dialog and the host's message loop calls no
// IsDialogMessage, so its controls take the dialog keys themselves: Tab and
// Shift+Tab move between them, Enter presses the control's button, Esc closes.
LRESULT CALLBACK control_keys_proc(HWND control, UINT msg, WPARAM wparam, LPARAM lparam) {
  const auto base = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_USERDATA));
  HWND parent = GetParent(control);
  if (msg == WM_KEYDOWN && parent) {
    switch (wparam) {
      case VK_TAB:
        if (HWND next = GetDlgItem(parent, tab_neighbour(GetDlgCtrlID(control), GetKeyState(VK_SHIFT) < 0)))
          SetFocus(next);
        return 0;
      case VK_RETURN:
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(enter_command(GetDlgCtrlID(control)), BN_CLICKED), 0);
        return 0;
      case VK_ESCAPE:
        PostMessageW(parent, WM_CLOSE, 0, 0);
        return 0;
      default: break;
    }
  }
  // Their characters were handled as keys: an edit box would beep at them.
  if (msg == WM_CHAR && (wparam == L'\t' || wparam == L'\r' || wparam == 0x1B)) return 0;
  const LRESULT result =
      base ? CallWindowProcW(base, control, msg, wparam, lparam) : DefWindowProcW(control, msg, wparam, lparam);
  if (GetDlgCtrlID(control) == kDictWordBox) {
    if (msg == WM_PAINT) draw_word_box_emoji(control);
    // The edit draws typed text at once, outside WM_PAINT: paint it again.
    else if (may_draw_text(msg) && holds_supplementary(window_text(control))) InvalidateRect(control, nullptr, FALSE);
  }
  return result;
}

void take_dialog_keys(HWND parent, int id) {
  HWND control = GetDlgItem(parent, id);
  if (!control) return;
  const LONG_PTR base = GetWindowLongPtrW(control, GWLP_WNDPROC);
  SetWindowLongPtrW(control, GWLP_USERDATA, base);
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&control_keys_proc));
}

bool ensure_class(HINSTANCE module) {
  constexpr WNDPROC proc = module_holding_wnd_proc<user_dict_wnd_proc>;
  if (class_registered_with(module, kUserDictClass, proc)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = module;
  wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, 0));
  const int small = GetSystemMetrics(SM_CXSMICON);
  wc.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, small, small, 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kUserDictClass;
  return RegisterClassExW(&wc) != 0;
}

HWND create_window(HINSTANCE module) {
  RECT rc{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&rc, kWindowStyle, FALSE, 0);
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND hwnd = CreateWindowExW(0, kUserDictClass, L"Tarnel 岚舟拼音词库管理", kWindowStyle, x, y, width, height, nullptr,
                              nullptr, module, nullptr);
  if (!hwnd) return nullptr;
  const int edits[] = {kDictSearchBox, kDictWordBox, kDictPinyinBox, kDictWeightBox};
  const std::pair<int, const wchar_t*> buttons[] = {
      {kDictSaveButton, L"保存"},       {kDictDeleteButton, L"删除"}, {kDictPrevButton, L"< 上一页"},
      {kDictNextButton, L"下一页 >"},   {kDictBlockButton, L"屏蔽"},  {kDictPinButton, L"置顶"},
      {kDictUnblockButton, L"解除"},
  };
  create_edit_control(hwnd, module, kDictSearchBox);
  create_button_control(hwnd, module, kDictSearchButton, L"搜索");
  for (int id : {kDictWordBox, kDictPinyinBox, kDictWeightBox}) create_edit_control(hwnd, module, id);
  for (const auto& [id, text] : buttons) create_button_control(hwnd, module, id, text);
  if (HFONT font = ui_font(false)) {
    for (int id : edits)
      if (HWND c = GetDlgItem(hwnd, id)) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (HWND c = GetDlgItem(hwnd, kDictSearchButton)) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (const auto& [id, text] : buttons)
      if (HWND c = GetDlgItem(hwnd, id)) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 10, hwnd,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDictScrollBar)), module, nullptr);
  for (int id = kDictSearchBox; id <= kDictUnblockButton; ++id) take_dialog_keys(hwnd, id);
  return hwnd;
}

}  // namespace

const UserDictCell& user_dict_state() {
  static const UserDictCell cell = make_cell<UserDictState>();
  return cell;
}

void layout_user_dict(HWND hwnd) {
  const UserDictLayout l = current_layout(hwnd);
  if (HWND bar = GetDlgItem(hwnd, kDictScrollBar)) {
    SetWindowPos(bar, nullptr, l.scroll_bar.x, l.scroll_bar.y, l.scroll_bar.width, l.scroll_bar.height, SWP_SHOWWINDOW);
    std::size_t rows = 0;
    std::int32_t scroll = 0;
    {
      auto s = user_dict_state()->lock();
      rows = s->rows.size();
      scroll = s->scroll;
    }
    const ScrollBarInfo info = user_dict_scroll_info(rows, l.visible_rows, scroll);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = info.max;
    si.nPage = static_cast<UINT>(info.page);
    si.nPos = info.pos;
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
  }
  for (const ControlPlace& c : l.controls) move_control(hwnd, c.id, c.rect);
}

void open_user_dict_window() {
  if (user_dict_state()->get().open) {
    close_user_dict_window();
    return;
  }
  load_dict_page(user_dict_state(), management_dict_engine());
  // A window opened again starts without the message of the one closed before.
  set_user_dict_message(user_dict_state(), "");
  // A damaged user database the engine set aside, or could not recover yet:
  // said whole above the status line while the window is open.
  std::string note;
  if (const auto dict = find_dictionary_path(windows_path_env()))
    if (const auto damaged = damaged_user_db_files(*dict)) note = damaged_user_db_words(*damaged);
  user_dict_state()->lock()->note = note;
  HWND hwnd = nullptr;
  {
    auto s = user_dict_state()->lock();
    hwnd = static_cast<HWND>(s->window);
    if (hwnd && !IsWindow(hwnd)) {
      s->window = nullptr;
      hwnd = nullptr;
    }
  }
  if (!hwnd) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!ensure_class(module)) return;
    hwnd = create_window(module);
    if (!hwnd) return;
    layout_user_dict(hwnd);
    user_dict_state()->lock()->window = hwnd;
  }
  layout_user_dict(hwnd);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  if (HWND search = GetDlgItem(hwnd, kDictSearchBox)) SetFocus(search);
  InvalidateRect(hwnd, nullptr, TRUE);
  user_dict_state()->lock()->open = true;
}

void close_user_dict_window() {
  HWND hwnd = static_cast<HWND>(user_dict_state()->get().window);
  if (hwnd && IsWindow(hwnd)) {
    // Only the window's own thread can destroy it; WM_DESTROY clears the record.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  auto s = user_dict_state()->lock();
  if (s->window == hwnd) {
    s->window = nullptr;
    s->open = false;
  }
}

LRESULT CALLBACK user_dict_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_SIZE:
      layout_user_dict(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      // A record that names another window already belongs to that one.
      auto s = user_dict_state()->lock();
      if (s->window == hwnd) {
        s->window = nullptr;
        s->open = false;
      }
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {640, 420};
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == 0) run_command(hwnd, LOWORD(wparam));
      return 0;
    case WM_VSCROLL:
      scroll_to(hwnd, scroll_request(LOWORD(wparam)), HIWORD(wparam), 0);
      return 0;
    case WM_MOUSEWHEEL:
      scroll_to(hwnd, ScrollRequest::Wheel, 0, GET_WHEEL_DELTA_WPARAM(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      select_row_at(hwnd, GET_Y_LPARAM(lparam));
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
