// --daemon: follows console sessions (registering the text service for the
// user who connects, unregistering it for the one who leaves), watches the
// library file, and runs the Open API when open_api.json enables it.
#pragma once

namespace tarnel {

// Runs until Ctrl-C or WM_CLOSE; 0, or 20 when its window cannot be made.
int run_daemon();

}  // namespace tarnel
