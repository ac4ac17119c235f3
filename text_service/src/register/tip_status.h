// The two registration checks shared by the service program's console commands
// and its JSON-RPC methods: is the text service registered for the console
// user, and the Enable switch of its language profile.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "register/registry.h"

namespace tarnel {

struct TipStatus {
  std::string clsid;  // the text service's CLSID text, braces included
  bool tip_key_exists = false;
  bool clsid_key_exists = false;
};

// Whether the text-input-processor key and the COM class key exist in the
// console user's hive. A key that cannot be opened counts as absent; only a
// hive that cannot be opened is an error. Keeps no state: safe on any thread.
Result<TipStatus> probe_tip_status(Registry& reg);

// Writes the DWORD Enable of the language-profile key (1 on, 0 off). The key is
// never created: it exists only after a registration. Safe on any thread.
Status set_profile_enabled(Registry& reg, std::uint32_t value);

}  // namespace tarnel
