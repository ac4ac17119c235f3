// The console commands' COM calls on the real system.
#pragma once

#include "main/tsf_com.h"

namespace tarnel {

TsfCom& windows_tsf_com();

}  // namespace tarnel
