// The registration code over the real registry and TSF.
#pragma once

#include <cstdint>
#include <memory>

#include "register/registration.h"

namespace tarnel {

// The process's registry.
Registry& windows_registry();

// The registry with the hive of one session's user as the user hive (the
// calling user's when the session has none).
std::unique_ptr<Registry> session_registry(std::uint32_t session);

// Registry, TSF profile registration and standard-error lines.
RegistrationHost windows_registration_host();

}  // namespace tarnel
