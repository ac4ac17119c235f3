// Whether this process serves a secure desktop (logon screen, elevation
// prompt), where the host runs with the system account's rights. The text
// service notes it at activation from the thread manager's active flags; the
// windows ask it before starting a program or opening anything beyond typing.
#pragma once

namespace tarnel {

// Records what one activation found. Once an activation in the process has
// reported secure mode the process stays in it: a process on a secure desktop
// does not leave it, and forgetting it would reopen what it closes.
void note_secure_mode(bool secure);

// True when any activation in this process reported secure mode.
bool secure_mode_active();

}  // namespace tarnel
