// Registers and enables the language profile through ITfInputProcessorProfiles.
#pragma once

#include <string>

#include "base/result.h"
#include "register/registry_ops.h"

namespace tarnel {

Status register_tsf_profile(const Guid& clsid, const Guid& profile, const std::string& dll_path);

}  // namespace tarnel
