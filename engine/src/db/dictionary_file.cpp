// Refuses what is no dictionary before anything is written beside it.
#include "db/dictionary_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/platform.h"
#include "db/write_ahead_log.h"

#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#endif

namespace tarnel {

namespace fs = std::filesystem;

namespace {

constexpr int kListTableBusyMs = 2000;

// The columns of phrase that every lookup and edit names.
constexpr const char* kPhraseColumns[] = {"key", "value", "weight", "jp"};

}  // namespace

// A FIFO would hold the open until a writer came.
std::optional<std::string> not_a_regular_file(const std::string& dict_path) {
#ifdef _WIN32
  // Device names (NUL, CON, COM1) are no files to the file system's queries:
  // the kind of what opens there tells. Opened for no access, so nothing is
  // read or locked. The console opens only for reading or writing: its names
  // are known.
  const fs::path path = path_from_utf8(dict_path);
  std::wstring name = path.filename().wstring();
  name = name.substr(0, name.find(L'.'));
  std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return c < 128 ? towupper(c) : c; });
  if (name == L"CON" || name == L"CONIN$" || name == L"CONOUT$") return "a device";
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  if (folder) return "a folder";
  if (type == FILE_TYPE_CHAR) return "a device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  if (type != FILE_TYPE_DISK) return "not a regular file";
  return std::nullopt;
#else
  std::error_code ec;
  const fs::file_status st = fs::status(path_from_utf8(dict_path), ec);
  if (ec || !fs::exists(st) || fs::is_regular_file(st)) return std::nullopt;
  switch (st.type()) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
#endif
}

// A dictionary is an SQLite database whose phrase table has the columns the
// lookups read. One whose unfinished edit this user cannot roll back is taken
// as it is (the reads report it and answer once somebody rolls it back). A
// file another program holds locked is busy, not refused: it may well be a
// dictionary.
DictCheck check_dictionary(Connection& dict, const std::string& dict_path, std::string& reason) {
  Statement st = dict.prepare_once("SELECT name FROM pragma_table_info('phrase')");
  std::vector<std::string> columns;
  while (st && st.step()) columns.push_back(st.text(0));
  if (st && st.ok()) {
    if (columns.empty()) {
      reason = "no phrase table";
      return DictCheck::Refused;
    }
    for (const char* wanted : kPhraseColumns) {
      if (std::find(columns.begin(), columns.end(), wanted) != columns.end()) continue;
      reason = std::string("the phrase table has no column ") + wanted;
      return DictCheck::Refused;
    }
    return DictCheck::Usable;
  }
  if (sqlite3_extended_errcode(dict.raw()) == SQLITE_READONLY_ROLLBACK) return DictCheck::Usable;
  if (failed_busy(dict)) return DictCheck::Busy;
  // A dictionary in WAL mode is read through its -shm file, which a reader
  // that may not create files in the folder cannot make.
  const int code = sqlite3_errcode(dict.raw()) & 0xff;
  if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT && in_write_ahead_log_mode(path_from_utf8(dict_path))) {
    reason = dict.last_error();
    return DictCheck::WalUnreadable;
  }
  reason = "not an SQLite database: " + dict.last_error();
  return DictCheck::Refused;
}

void ensure_dictionary_list_tables(Connection& dict, const std::string& dict_path) {
  Statement st = dict.prepare_once(
      "SELECT count(*) FROM main.sqlite_master WHERE type = 'table' AND name IN ('word_blacklist', 'word_whitelist')");
  if (st && st.step() && st.int64(0) == 2) return;
  st = {};
  auto rw = Connection::open(dict_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kBusyMs);
  if (!rw.ok()) return;
  rw->set_busy_timeout(kListTableBusyMs);
  (void)rw->exec(kListTablesSql);
}

std::mutex& dict_write_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace tarnel
