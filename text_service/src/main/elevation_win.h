// Elevation on the real system: the process token and ShellExecuteExW("runas").
#pragma once

#include "main/elevation.h"

namespace tarnel {

Elevation& windows_elevation();

}  // namespace tarnel
