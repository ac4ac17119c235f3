// Brings a writable user database opened by this version up to date: the
// engine's own connection at attach and the worker's, whichever opens first.
#pragma once

#include "db/connection.h"

namespace tarnel {

void upgrade_user_schema(Connection& user);

}  // namespace tarnel
