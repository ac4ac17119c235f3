// Types a text into the application that has the keyboard focus.
#pragma once

#include <string_view>

namespace tarnel {

// One SendInput call with a KEYEVENTF_UNICODE key-down and key-up per UTF-16
// unit; the text is typed unchanged and the result is ignored.
void send_unicode_text(std::string_view utf8);

}  // namespace tarnel
