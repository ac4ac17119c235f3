// Whether this process runs with an administrator's full token.
#pragma once

namespace tarnel {

// False when that cannot be told. Such a process follows nothing that a user
// can set without elevation (plugins.json, path variables in HKCU\Environment).
bool process_is_elevated();

}  // namespace tarnel
