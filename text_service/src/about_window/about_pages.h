// The About pages (about, privacy, terms, Open API, feedback): one table used
// by the About window and by the service program's --about, and how the
// window shows each page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/product_links.h"

namespace tarnel {

struct AboutPage {
  std::string_view title;
  std::string_view body;
};

// The page of a key (exact, case-sensitive; older keys and aliases included).
std::optional<AboutPage> about_page(std::string_view key);

// The key of a page title; "about" for any other title.
std::string_view about_key_for_title(std::string_view title);

// The five titles in display order.
inline constexpr std::string_view kAboutTitles[] = {"关于", "隐私政策", "使用条款", "开放 API", "问题反馈"};

// The one painted button a page can have.
enum class AboutButton { None, OpenWebsite, OpenForum, CopyBody };

// What the window shows for the page key it was opened with.
struct AboutView {
  std::string title;
  std::string body;
  int clip_from_bottom = 24;  // the body is clipped at client height minus this
  AboutButton button = AboutButton::None;
  std::string_view button_label;
};

// "dynamic" shows the stored body under the title "详情".
AboutView about_view(std::string_view key, const std::string& stored_body);

// The body the window stores for a key: the page's body, else the about text.
std::string about_body_for_key(std::string_view key);

// Window title for a key: the page's title, else "关于".
std::string about_title_for_key(std::string_view key);

// Only the exact key "openapi" gets the settings controls and the larger window.
bool about_key_has_open_api_controls(std::string_view key);

// Outer size of a new window for the key.
struct WindowSize {
  int width, height;
};
WindowSize about_window_size(std::string_view key);

// Whether a press at (x, y) of a client area h high hits the button area.
bool about_button_hit(int x, int y, int client_height);

// How far a body `body_height` pixels tall scrolls in a view `view_height`
// tall: until its last line is at the view's bottom; 0 when it fits.
int about_scroll_limit(int body_height, int view_height);

// The scroll offset after a wheel turn of delta (one notch of 120 moves 30 px),
// within 0 .. limit.
int about_scroll_after_wheel(int scroll, int delta, int limit);

// What the scroll bar beside the body asks for: a line (30 px, as a wheel
// notch), a page (the view's height), either end, or the thumb's position.
enum class AboutScroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };

// The scroll offset after the request, within 0 .. limit; `thumb` is the
// thumb's position (Thumb only).
int about_scroll_after_bar(int scroll, AboutScroll request, int thumb, int view_height, int limit);

// The scroll bar beside a body that does not fit its view: in the right
// margin, as high as the view (from view_top to view_bottom).
struct AboutScrollBar {
  bool shown = false;
  int x = 0, y = 0, width = 0, height = 0;
};
AboutScrollBar about_scroll_bar(int client_width, int view_top, int view_bottom, int body_height, int bar_width);

}  // namespace tarnel
