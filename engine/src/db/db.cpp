// Loads a dictionary and attaches the user database in the data folder that
// belongs with it.
#include "db/db.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "base/platform.h"
#include "db/data_folder.h"
#include "db/dictionary_file.h"
#include "db/guarded_folder.h"
#include "db/respelling.h"

namespace tarnel {

namespace fs = std::filesystem;

Result<Db> db_open(const std::string& dict_path) {
  // SQLite takes the empty name for a private temporary database: an engine on
  // it would have no dictionary and put its user database in the current folder.
  if (dict_path.empty()) return Result<Db>::failure("unable to open database file");
  if (auto what = not_a_regular_file(dict_path)) {
    log_line("[tarnel_ime] dictionary is not a regular file, refused: " + dict_path + " (" + *what + ")");
    return Result<Db>::failure("not a regular file (" + *what + ")");
  }
  install_sqlite_open_check();
  auto dict = Connection::open(dict_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!dict.ok()) return Result<Db>::failure(dict.error());
  // Checked before anything is written: a file that is not a dictionary gets
  // no list tables (an empty file would become a database) and no user
  // database beside it.
  std::string reason;
  switch (check_dictionary(dict.value(), dict_path, reason)) {
    case DictCheck::Usable:
      break;
    case DictCheck::Busy:
      log_line("[tarnel_ime] dictionary busy (another program holds it locked), not loaded: " + dict_path);
      return Result<Db>::failure(kDictionaryBusyMessage);
    case DictCheck::Refused:
      log_line("[tarnel_ime] not a dictionary, refused: " + dict_path + " (" + reason + ")");
      return Result<Db>::failure(reason);
    case DictCheck::WalUnreadable:
      log_line("[tarnel_ime] dictionary in WAL mode cannot be read here: this user may not create its -shm and -wal "
               "files in its folder, not loaded: " + dict_path + " (" + reason + ")");
      return Result<Db>::failure("WAL-mode dictionary unreadable from its folder: " + reason);
  }
  Db db;
  db.dict_db = std::move(dict.value());
  // Reads through a memory map skip a copy per page: the dictionary is read on
  // every keystroke.
  (void)db.dict_db.exec("PRAGMA mmap_size=268435456;");

  ensure_dictionary_list_tables(db.dict_db, dict_path);
  read_older_spellings_as_the_lookups_do(db.dict_db);

  const fs::path dict_fs = path_from_utf8(dict_path);
  const fs::path folder = choose_data_folder(dict_fs);
  if (folder.empty()) {
    log_line(std::string("[tarnel_ime] no user data folder (") + kNoDataFolderReason + "), learned words are not stored");
    return Result<Db>::success(std::move(db));
  }
  const auto place = prepare_data_folder(folder);
  if (!place.ok()) {
    log_line("[tarnel_ime] user data folder cannot be used, learned words are not stored: " + path_to_utf8(folder) +
             " (" + place.error() + ")");
    return Result<Db>::success(std::move(db));
  }
  const std::string file_name = user_db_file_name(dict_fs);
  const fs::path user_path = place.value() / path_from_utf8(file_name);

  attach_user_db_at_load(db, UserDbPaths{user_path, dictionary_folder(dict_fs) / path_from_utf8(file_name)});
  return Result<Db>::success(std::move(db));
}

Result<std::string> dictionary_file_path(Db& db) {
  Statement st = db.dict_db.cached("PRAGMA database_list");
  if (!st) return Result<std::string>::failure(db.dict_db.last_error());
  if (!st.step()) return Result<std::string>::failure(st.ok() ? "no main database" : db.dict_db.last_error());
  return Result<std::string>::success(st.text(2));
}

Result<Connection> open_writable_dictionary(Db& db) {
  auto path = dictionary_file_path(db);
  if (!path.ok()) return Result<Connection>::failure(path.error());
  return Connection::open(path.value(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyMs);
}

void invalidate_index_files(Db& db) {
  auto path = dictionary_file_path(db);
  if (!path.ok()) return;
  const fs::path dict = path_from_utf8(path.value());
  for (const char* ext : {"idx", "midx"}) {
    fs::path stale = dict;
    stale.replace_extension(ext);
    // A dictionary that itself ends in .idx or .midx is never a stale index.
    if (same_path(stale, dict)) continue;
    std::error_code ec;
    fs::remove(stale, ec);
  }
}

}  // namespace tarnel
