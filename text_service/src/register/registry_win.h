// The registration code over the real registry and TSF.
#pragma once

#include "register/registration.h"

namespace tarnel {

// The process's registry.
Registry& windows_registry();

// Registry, TSF profile registration and standard-error lines.
RegistrationHost windows_registration_host();

}  // namespace tarnel
