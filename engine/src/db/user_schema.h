// Brings a writable user database opened by this version up to date: the
// engine's own connection at attach and the worker's, whichever opens first;
// and the engine's open of it, which the load makes, or the worker once the
// file another program held at the load is free.
#pragma once

#include <filesystem>
#include <optional>

#include "db/connection.h"
#include "db/user_db_files.h"

namespace tarnel {

void upgrade_user_schema(Connection& user);

// Opens the engine's connection to the user database (see open_user_db),
// brings it up to date and merges the older file at `older` into it (waiting
// merge_busy_ms for a lock), logging each as the load does. The connection is
// left with the busy wait of the merge.
UserDbOpen open_engine_user_db(const std::filesystem::path& user, const std::filesystem::path& older, int busy_ms,
                               int merge_busy_ms, bool first_try, std::optional<Connection>& out);

}  // namespace tarnel
