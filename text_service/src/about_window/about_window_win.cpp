/*
 * Runs the About window on Windows as one window per process. Its page, stored body, scroll
 * offset, scroll limit, and window and scroll bar handles live in the shared record returned by
 * about_state. open_about_window writes the page into the record and then either creates the
 * window or has the window's own thread apply the page, directly or through a posted message.
 * Painting copies the record and lays out the title, body and button from about_view. It also
 * measures the body to store a scroll limit back into the record and places the scroll bar. Wheel
 * and scroll bar messages move the offset within that limit and repaint.
 */
#include "about_window/about_window_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>

#include "about_window/about_pages.h"
#include "about_window/open_api_page.h"
#include "common/wide_win.h"
#include "common/window_module_ref_win.h"
#include "feedback/feedback_win.h"
#include "open_api/open_api_file_win.h"
#include "panels/palette.h"
#include "panels/popup_window_win.h"
#include "state/secure_mode.h"

namespace tarnel {
namespace {

// Posted to the window by a thread other than its own: show the page stored in the record.
constexpr UINT kApplyPageMessage = WM_APP + 1;
constexpr Rgb kTitleColour{51, 51, 51};
constexpr Rgb kButtonFace{231, 236, 239};
constexpr Rgb kErrorColour{196, 43, 28};

COLORREF colour(Rgb c) { return RGB(c.r, c.g, c.b); }

// A negative height asks for the character height in pixels; each caller deletes the font it gets.
HFONT make_font(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Microsoft YaHei UI");
}

// The rectangle is a copy, so callers can pass a temporary to DrawTextW, which takes a writable
// RECT.
void draw_text(HDC dc, const std::string& text, RECT rc, UINT format) {
  const std::wstring wide = to_wide(text);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rc, format);
}

// Shows the record's page in the window: title, controls, repaint. Runs on the window's thread.
void apply_page(HWND hwnd) {
  // The page is read from a copy of the record, so no lock is held while the window is changed.
  const std::string page = about_state()->get().page;
  SetWindowTextW(hwnd, to_wide(about_title_for_key(page)).c_str());
  SetForegroundWindow(hwnd);
  // Switching pages creates or destroys the Open API controls, so only that page shows them.
  if (about_key_has_open_api_controls(page)) {
    create_open_api_controls(hwnd);
    layout_open_api_controls(hwnd);
  } else {
    destroy_open_api_controls();
  }
  // Erases and repaints the whole client area so the new title, body and scroll bar all appear.
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The Open API page's status block (settings, service), wrapped to the width
// and set just above the controls, the port label and the last command's
// outcome beside the port field. Returns the body's bottom edge.
int paint_open_api_status(HDC dc, const AboutState& s, int width, int h) {
  // The config is loaded again at every paint, so a changed setting shows on the next repaint.
  const OpenApiConfig config = load_open_api_config();
  HFONT small = make_font(-14, 400);
  HGDIOBJ prev = SelectObject(dc, small);
  const std::wstring status =
      to_wide(open_api_status_text(config.enabled, s.service_listening, served_port(config)));
  RECT block{20, 0, width - 20, 0};
  // This first pass with DT_CALCRECT only measures the wrapped height; the second pass draws the
  // block so its bottom sits at h - 112.
  DrawTextW(dc, status.c_str(), static_cast<int>(status.size()), &block, DT_WORDBREAK | DT_CALCRECT);
  // In a 580 px client with a 40 px status block, the bottom is 468 and the top is 428, so the
  // body is clipped at 420.
  const int bottom = h - 112, top = bottom - (block.bottom - block.top);
  block = {20, top, width - 20, bottom};
  SetTextColor(dc, colour(palette::kAccent));
  DrawTextW(dc, status.c_str(), static_cast<int>(status.size()), &block, DT_WORDBREAK);
  draw_text(dc, "端口", {20, h - 52, 72, h - 20}, DT_SINGLELINE | DT_VCENTER);
  if (!s.open_api_message.empty()) {
    SetTextColor(dc, colour(s.open_api_failed ? kErrorColour : palette::kAccent));
    draw_text(dc, s.open_api_message, {296, h - 52, width - 20, h - 20},
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  }
  SelectObject(dc, prev);
  DeleteObject(small);
  // Leaves an 8 px gap between the body and the status block.
  return top - 8;
}

// The body starts below the title, which ends at 50, and the rule drawn at 58.
constexpr int kBodyTop = 70;

struct BodyScroll {
  int body_height = 0;
  int scroll = 0;
};

// Measures the body as drawn (font already selected) into a view `view_height`
// tall, records how far it scrolls and returns the scroll offset within that
// (a larger window may have brought the end into view).
BodyScroll keep_scroll_in_reach(HDC dc, const std::string& body, int width, int view_height) {
  const std::wstring wide = to_wide(body);
  RECT measured{20, 0, width - 20, 0};
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &measured, DT_WORDBREAK | DT_CALCRECT);
  const int body_height = measured.bottom - measured.top;
  // The record's lock is held only while the limit is stored and the offset clamped.
  auto s = about_state()->lock();
  s->scroll_limit = about_scroll_limit(body_height, view_height);
  // A resize or a page change can shrink the limit below the stored offset: an offset of 300 with
  // a new limit of 120 becomes 120.
  s->scroll = std::min(s->scroll, s->scroll_limit);
  return {body_height, s->scroll};
}

// The scroll bar beside the body: shown, sized and set to the offset while
// the body does not fit its view (a small window, the Open API page's status
// and controls below it), hidden when it does.
void place_scroll_bar(HWND bar, int width, int view_bottom, const BodyScroll& body) {
  // When no scroll bar was created, the body simply scrolls by wheel alone.
  if (!bar) return;
  const AboutScrollBar place =
      about_scroll_bar(width, kBodyTop, view_bottom, body.body_height, GetSystemMetrics(SM_CXVSCROLL));
  if (!place.shown) {
    if (IsWindowVisible(bar)) ShowWindow(bar, SW_HIDE);
    return;
  }
  // A range of 0 .. body_height-1 with a page equal to the view's height gives a maximum position
  // of body_height - view_height, which matches about_scroll_limit.
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, body.body_height - 1,
                  static_cast<UINT>(place.height), body.scroll, 0};
  SetScrollInfo(bar, SB_CTL, &info, TRUE);
  RECT now{};
  GetWindowRect(bar, &now);
  // Maps the bar's screen rectangle into the parent's client coordinates so it can be compared
  // with the planned placement.
  MapWindowPoints(nullptr, GetParent(bar), reinterpret_cast<POINT*>(&now), 2);
  const bool moved = now.left != place.x || now.top != place.y || now.right - now.left != place.width ||
                     now.bottom - now.top != place.height;
  // Calls SetWindowPos only when the place changed or the bar is hidden, so unchanged repaints
  // leave the bar alone.
  if (moved || !IsWindowVisible(bar)) {
    SetWindowPos(bar, nullptr, place.x, place.y, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
}

// The scroll bar's request, or none (the end of a scroll).
std::optional<AboutScroll> scroll_request(WORD code) {
  // Thumb tracking and thumb release both map to Thumb; SB_ENDSCROLL and any other code give no
  // request.
  switch (code) {
    case SB_LINEUP: return AboutScroll::LineUp;
    case SB_LINEDOWN: return AboutScroll::LineDown;
    case SB_PAGEUP: return AboutScroll::PageUp;
    case SB_PAGEDOWN: return AboutScroll::PageDown;
    case SB_TOP: return AboutScroll::Top;
    case SB_BOTTOM: return AboutScroll::Bottom;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return AboutScroll::Thumb;
    default: return std::nullopt;
  }
}

void on_scroll_bar(HWND hwnd, WORD code, HWND bar) {
  const std::optional<AboutScroll> request = scroll_request(code);
  if (!request) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // nTrackPos is the live drag position, and nPage is the view height that place_scroll_bar set.
  info.fMask = SIF_PAGE | SIF_TRACKPOS;
  GetScrollInfo(bar, SB_CTL, &info);
  {
    // The lock is scoped so it is released before the repaint request.
    auto s = about_state()->lock();
    s->scroll = about_scroll_after_bar(s->scroll, *request, info.nTrackPos, static_cast<int>(info.nPage),
                                       s->scroll_limit);
  }
  // The bar's position itself is updated on the next paint through place_scroll_bar.
  InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd) {
  // Works from a copy, so painting never holds the record's lock except inside
  // keep_scroll_in_reach.
  const AboutState s = about_state()->get();
  const AboutView view = about_view(s.page, s.body);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const int width = rc.right, h = rc.bottom;
  HBRUSH background = CreateSolidBrush(colour(palette::kBackground));
  FillRect(dc, &rc, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);

  HFONT title_font = make_font(-20, 700);
  HGDIOBJ old_font = SelectObject(dc, title_font);
  SetTextColor(dc, colour(kTitleColour));
  draw_text(dc, view.title, {20, 20, width - 20, 50}, DT_SINGLELINE);
  HPEN pen = CreatePen(PS_SOLID, 1, colour(palette::kLine));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  MoveToEx(dc, 20, 58, nullptr);
  LineTo(dc, width - 20, 58);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  SelectObject(dc, old_font);
  DeleteObject(title_font);

  // On the about page in a 480 px client, the clip is at 390, giving a view 320 px tall.
  int clip_bottom = h - view.clip_from_bottom;
  // The Open API page replaces the fixed margin with the top edge of its status block.
  if (s.page == "openapi") clip_bottom = paint_open_api_status(dc, s, width, h);
  HFONT body_font = make_font(-15, 400);
  old_font = SelectObject(dc, body_font);
  SetTextColor(dc, colour(palette::kText));
  // Measured with the body font already selected, so the height matches the text drawn next.
  const BodyScroll body = keep_scroll_in_reach(dc, view.body, width, clip_bottom - kBodyTop);
  place_scroll_bar(s.scroll_bar, width, clip_bottom, body);
  const int scroll = body.scroll;
  // The clip keeps scrolled lines from being drawn over the title or the button area.
  IntersectClipRect(dc, 20, kBodyTop, width - 20, clip_bottom);
  // The text is drawn shifted up by the offset into a 4000 px tall rectangle, and the clip keeps
  // only the part inside the view.
  draw_text(dc, view.body, {20, kBodyTop - scroll, width - 20, 4000 + kBodyTop - scroll}, DT_WORDBREAK);
  // The clip is removed so the button below the body can be drawn.
  SelectClipRgn(dc, nullptr);

  if (view.button != AboutButton::None) {
    // The same rectangle that about_button_hit tests.
    RECT button{20, h - 54, 180, h - 20};
    HBRUSH face = CreateSolidBrush(colour(kButtonFace));
    FillRect(dc, &button, face);
    DeleteObject(face);
    HPEN outline = CreatePen(PS_SOLID, 1, colour(palette::kAccent));
    HGDIOBJ prev_pen = SelectObject(dc, outline);
    // A hollow brush makes RoundRect draw only the outline over the filled face.
    HGDIOBJ prev_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    RoundRect(dc, button.left, button.top, button.right, button.bottom, 8, 8);
    SelectObject(dc, prev_brush);
    SelectObject(dc, prev_pen);
    DeleteObject(outline);
    SetTextColor(dc, colour(palette::kAccent));
    draw_text(dc, std::string(view.button_label), button, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  // The old font is restored before the body font is deleted.
  SelectObject(dc, old_font);
  DeleteObject(body_font);
  EndPaint(hwnd, &ps);
}

void press_button(HWND hwnd, int x, int y) {
  const std::string page = about_state()->get().page;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  if (!about_button_hit(x, y, rc.bottom)) return;
  // The branches follow the same keys that about_view gives a button.
  if (page == "about") {
    // A browser started from a secure desktop would run with the system account's rights.
    if (!secure_mode_active()) ShellExecuteW(nullptr, L"open", to_wide(kWebsiteUrl).c_str(), nullptr, nullptr, SW_SHOW);
  } else if (page == "feedback" || page == "contact") {
    open_forum();
  } else if (page == "dynamic") {
    // Copies the stored body; the changed title shows the result until the next apply_page.
    if (copy_to_clipboard(about_state()->get().body, hwnd)) SetWindowTextW(hwnd, L"详情 — 已复制到剪贴板");
  }
}

}  // namespace

// Created on the first call and handed to every caller, so all of the window code shares this one
// record.
SharedCell<AboutState> about_state() {
  static const SharedCell<AboutState> cell = make_cell<AboutState>();
  return cell;
}

void open_about_window(const std::string& key) {
  HWND hwnd = nullptr;
  {
    // Page, body and offset are reset under the lock before any window work starts.
    auto s = about_state()->lock();
    s->page = key;
    s->body = about_body_for_key(key);
    s->scroll = 0;
    hwnd = s->window;
    // A handle to a window that no longer exists is dropped, so a new window gets created below.
    if (hwnd && !IsWindow(hwnd)) {
      s->window = nullptr;
      hwnd = nullptr;
    }
  }
  // The record is only copied under its lock; the window is acted on without it,
  // and from another thread only through its own message queue.
  if (hwnd) {
    // On the window's own thread the page is applied at once; any other thread posts
    // kApplyPageMessage instead.
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
      apply_page(hwnd);
    } else {
      PostMessageW(hwnd, kApplyPageMessage, 0, 0);
    }
    return;
  }
  HINSTANCE module = GetModuleHandleW(nullptr);
  // If the class cannot be registered, the record keeps the new page but no window appears.
  if (!ensure_popup_class(kAboutClass, module_holding_wnd_proc<about_wnd_proc>)) return;
  const WindowSize size = about_window_size(key);
  // Centres the window on the primary screen.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - size.width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - size.height) / 2;
  hwnd = CreateWindowExW(WS_EX_TOPMOST, kAboutClass, to_wide(about_title_for_key(key)).c_str(), WS_OVERLAPPEDWINDOW, x,
                         y, size.width, size.height, nullptr, nullptr, module, nullptr);
  if (!hwnd) return;
  // The scroll bar starts hidden with zero size; place_scroll_bar sizes and shows it during paint.
  HWND bar = CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | SBS_VERT, 0, 0, 0, 0, hwnd, nullptr, module, nullptr);
  {
    // Both handles are stored only after the window was created; WM_DESTROY clears them again.
    auto s = about_state()->lock();
    s->window = hwnd;
    s->scroll_bar = bar;
  }
  if (about_key_has_open_api_controls(key)) {
    create_open_api_controls(hwnd);
    layout_open_api_controls(hwnd);
  }
  ShowWindow(hwnd, SW_SHOW);
  // Forces an immediate paint, which also stores the scroll limit for the first wheel turn.
  UpdateWindow(hwnd);
}

bool copy_to_clipboard(const std::string& text, HWND owner) {
  if (!OpenClipboard(owner)) return false;
  if (!EmptyClipboard()) {
    CloseClipboard();
    return false;
  }
  const std::wstring wide = to_wide(text);
  // Counts the terminating null as well: 5 characters need 12 bytes.
  const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
  bool set = false;
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* p = GlobalLock(memory)) {
      // Copies the characters together with the terminator that CF_UNICODETEXT expects.
      std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, static_cast<wchar_t*>(p));
      GlobalUnlock(memory);
      set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    if (!set) GlobalFree(memory);  // the clipboard owns it only when it took it
  }
  CloseClipboard();
  return set;
}

LRESULT CALLBACK about_wnd_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    // The record's window is cleared only if it still names this window, so a newer window is not
    // forgotten; the scroll bar handle is cleared in every case.
    case WM_DESTROY: {
      destroy_open_api_controls();
      auto s = about_state()->lock();
      if (s->window == hwnd) s->window = nullptr;
      s->scroll_bar = nullptr;  // a child: destroyed with the window
      return 0;
    }
    case WM_SIZE:
      // Lays the Open API controls out again for the new client size.
      if (about_key_has_open_api_controls(about_state()->get().page)) layout_open_api_controls(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_ACTIVATE:
      // Back from the console where --open-api-config may have changed the file.
      if (LOWORD(wparam) != WA_INACTIVE) refresh_open_api_page(hwnd);
      // Passed on to the default procedure so activation still takes its normal course.
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) DestroyWindow(hwnd);
      return 0;
    case WM_COMMAND:
      run_open_api_command(hwnd, LOWORD(wparam));
      return 0;
    case WM_LBUTTONDOWN:
      // x is read as an unsigned word and y as a signed one.
      press_button(hwnd, static_cast<int>(LOWORD(lparam)), GET_Y_LPARAM(lparam));
      return 0;
    case WM_MOUSEWHEEL: {
      UpdateWindow(hwnd);  // a page shown but not yet painted sets its limit first
      // The lock ends with this block, before the repaint request.
      auto s = about_state()->lock();
      s->scroll = about_scroll_after_wheel(s->scroll, GET_WHEEL_DELTA_WPARAM(wparam), s->scroll_limit);
    }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_VSCROLL:
      // For a SCROLLBAR control, lparam carries the control's own handle.
      on_scroll_bar(hwnd, LOWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case kApplyPageMessage:
      // Applies the page that another thread stored before posting this message.
      apply_page(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarnel
