// Recognition off the UI thread: the strokes go to a thread of their own,
// which tells the panel's window by a posted message when the outcome can be
// taken. The UI thread never waits for a recogniser.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "handwriting_panel/panel_layout.h"
#include "handwriting_panel/recognition_client_win.h"

namespace tarnel {

// Starts recognising `strokes`; when done, posts `message` to `window` with
// `ticket` as wparam. False when no thread could be started.
bool start_background_recognition(std::vector<hw_panel::Stroke> strokes, std::uint64_t ticket, HWND window,
                                  UINT message);

// The outcome of the recognition started with `ticket`, once; outcomes of
// earlier tickets are dropped.
std::optional<Recognition> take_background_recognition(std::uint64_t ticket);

}  // namespace tarnel
