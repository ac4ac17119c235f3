// The module (DLL or program) that holds the library's code.
#pragma once

#include <windows.h>

#include <string>

namespace tarnel {

// Its handle, without taking a reference.
HMODULE own_module();

// Its handle with one reference taken, for a thread that must keep the code
// mapped until it ends (FreeLibraryAndExitThread gives it back).
HMODULE pin_own_module();

// The full path of its file: the text-service library inside a host program,
// the program itself in the service program. Empty when it cannot be read.
std::string own_module_path();

// The folder of that file (no trailing separator): the text-service library's
// folder inside a host program, the program's own folder in the service
// program. Empty when the path cannot be read.
std::string own_module_folder();

}  // namespace tarnel
