// A damaged user database is not given up with everything learned in it: the
// file, with its log, is set aside under another name and kept, and the rows
// that can still be read go into a fresh database in its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/connection.h"

namespace tarnel {

// Where a damaged file was set aside. copied: another program held it open
// (Windows refuses to rename such a file), so it was copied there with its
// log, and both are still at the name, to be written through SQLite.
struct SetAside {
  std::filesystem::path kept;
  bool copied = false;
};

// Gives the damaged file at `path` and its -wal the first free name of
// damaged_file_name (an earlier one is never replaced) and removes its -shm.
// The file goes first: a crash before its log follows leaves no file at the
// name, and its log is set aside by set_log_aside before anything takes the
// name (a log left there would be played into the file that does).
Result<SetAside> set_damaged_file_aside(const std::filesystem::path& path);

// Sets aside the log a damaged file at `path` left behind when it was set
// aside alone (a crash between the two): beside that file, the latest one
// set aside without its log, else under a name of its own. Where it went
// (the file it belongs to); nothing is done when there is no log.
Result<std::filesystem::path> set_log_aside(const std::filesystem::path& path);

// The page size the header of a database names; 0 when it names none.
uint32_t page_size_in(std::string_view bytes);

// Writes `bytes` to `file`, made for this user alone when it is missing.
bool write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Copies what rows of the user's words and lists can still be read from
// `bytes` (the damaged database, its log applied) into the `main` tables of
// `fresh`, skipping what cannot be read; the number of words copied. A write
// into `fresh` that fails (a full disk) fails the copy: no row is left out
// for it.
Result<int64_t> copy_readable_rows(Connection& fresh, std::string bytes);

}  // namespace tarnel
