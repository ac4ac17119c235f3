// The module (DLL or program) that holds the library's code.
#pragma once

#include <windows.h>

namespace tarnel {

// Its handle, without taking a reference.
HMODULE own_module();

// Its handle with one reference taken, for a thread that must keep the code
// mapped until it ends (FreeLibraryAndExitThread gives it back).
HMODULE pin_own_module();

}  // namespace tarnel
