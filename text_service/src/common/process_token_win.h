// What the process's own token says about it.
#pragma once

namespace tarnel {

// Whether the process runs with an administrator's full (elevated) token;
// false when that cannot be told.
bool process_is_elevated();

}  // namespace tarnel
