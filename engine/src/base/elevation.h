// Whether the process was started with more rights than the user who chose
// its environment. Such a process follows no variable that names a file or a
// folder: any user can set one for every program they start, elevated or not.
#pragma once

namespace tarnel {

// On Windows, runs with an administrator's full (elevated) token; elsewhere,
// was started set-user-ID or set-group-ID. False when that cannot be told.
bool process_is_elevated();

}  // namespace tarnel
