// The user database's files: only this user's own regular files, each with one
// name, are opened, since another user's file or a link in its place would let
// that user read what is learned, or stop it.
#pragma once

#include <filesystem>
#include <optional>

#include "db/connection.h"

namespace tarnel {

// Busy: another program holds the file locked; Retry: it failed for another
// passing reason; both are tried again later.
enum class UserDbOpen { Opened, Busy, Retry, Unusable };

// Opens the user database at `path` (waiting busy_ms for a lock) after its
// files were checked, with its log settings and schema; read-only where this
// user may not write its folder. first_try: a failure that is tried again is
// logged only the first time.
UserDbOpen open_user_db(const std::filesystem::path& path, int busy_ms, bool first_try, std::optional<Connection>& out);

}  // namespace tarnel
