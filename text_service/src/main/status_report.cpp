/*
 * Builds the two read-only reports. For --status, print_status probes the text service's keys,
 * tries roll_back_dictionary_edit before asking unfinished_dictionary_edit, so the document names
 * only an edit this process could not roll back; it then adds the optional warning members and
 * picks the exit code. For --register-status, register_status reads the machine-wide
 * InprocServer32 values and tries an in-process creation, verdict_of turns both into one text, and
 * run_register_status prints it. Both documents go through pretty, so members come out sorted by
 * key.
 */
#include "main/status_report.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "common/text_format.h"
#include "common/utf8.h"
#include "register/registration.h"
#include "user_folders/user_folders.h"

namespace tarnel {
namespace {

using nlohmann::json;

// Members in ascending key order (json objects keep them sorted), two-space indent.
std::string pretty(const json& doc) { return doc.dump(2, ' ', false, json::error_handler_t::replace); }

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::string inproc_key_path() { return clsid_key_path() + "\\InprocServer32"; }

// The first failing check wins. A value read_reg_string could not read gives one of the first two
// texts, told apart by whether the key opened; a value of 1 or 2 bytes reads as empty and gives
// the third; the creation HRESULT only counts after that.
std::string verdict_of(const RegisterStatusReport& r) {
  if (!r.inprocserver32_default && !r.hklm_key_exists) return "BROKEN: HKLM CLSID InprocServer32 key missing";
  if (!r.inprocserver32_default) return "BROKEN: HKLM CLSID InprocServer32 default value unreadable";
  if (r.inprocserver32_default->empty()) return "BROKEN: InprocServer32 default value is empty";
  if (r.cocreate_hr != hresult::kOk) return "BROKEN: CoCreateInstance(CLSCTX_INPROC_SERVER) hr=" + hr_hex(r.cocreate_hr);
  return "OK";
}

// The in-process creation of the text service; a failed CoInitializeEx gives
// its own HRESULT.
std::uint32_t try_create(TsfCom& com) {
  const std::uint32_t init = com.initialize();
  // RPC_E_CHANGED_MODE means the thread already has COM in another apartment: creation is still
  // tried, but since this call initialised nothing, it is not undone afterwards.
  if (hresult::failed(init) && init != hresult::kChangedMode) return init;
  const Result<Guid> clsid = parse_guid(kClsidText);
  // A class id text that does not parse is reported as E_INVALIDARG in place of a creation result.
  const std::uint32_t hr = clsid.ok() ? com.create_inproc(clsid.value()) : hresult::kInvalidArg;
  // Every non-failing initialisation, S_FALSE included, is balanced by one CoUninitialize.
  if (!hresult::failed(init)) com.uninitialize();
  return hr;
}

}  // namespace

std::string status_json(const TipStatus& status, InputMethod method, std::uint32_t pid,
                        const std::optional<std::string>& unfinished_edit,
                        const std::optional<std::string>& unusable_folder,
                        const std::optional<std::string>& set_aside,
                        const std::optional<std::string>& foreign_class) {
  json doc = {{"active_method", method_name(method)}, {"clsid", status.clsid},
              {"clsid_key_exists", status.clsid_key_exists}, {"pid", pid},
              {"tip_key_exists", status.tip_key_exists}, {"version", kServiceVersion}};
  if (unfinished_edit) doc["dictionary_unfinished_edit"] = *unfinished_edit;
  if (unusable_folder) doc["user_data_folder_unusable"] = *unusable_folder;
  if (set_aside) doc["user_db_set_aside"] = *set_aside;
  if (foreign_class) doc["class_registered_to_another_dll"] = *foreign_class;
  return pretty(doc);
}

namespace {

// A rollback journal that SQLite would play back: present, not empty, its
// header not zeroed.
bool hot_journal_beside(const std::string& dict_path) {
  // An empty path means the dictionary is unknown; without this check "-journal" would be looked
  // for in the current folder.
  if (dict_path.empty()) return false;
  std::array<char, 8> header{};
  std::ifstream in(std::filesystem::u8path(dict_path + "-journal"), std::ios::binary);
  // A missing journal, or one shorter than 8 bytes, makes the read fail and counts as no journal.
  return in.read(header.data(), header.size()) && header != std::array<char, 8>{};
}

// Opening for reading and writing neither creates nor changes the file.
bool writable_here(const std::string& dict_path) {
  return std::fstream(std::filesystem::u8path(dict_path), std::ios::in | std::ios::out | std::ios::binary).is_open();
}

constexpr int kRollbackBusyMs = 5000;

}  // namespace

std::optional<std::string> unfinished_dictionary_edit(const std::string& dict_path) {
  if (!hot_journal_beside(dict_path)) return std::nullopt;
  return dict_path + "-journal: an edit of the dictionary was cut off and it answers nothing until rolled back; "
                     "run tarnel_tsfsvc.exe --status once as administrator";
}

std::optional<std::string> roll_back_dictionary_edit(const std::string& dict_path) {
  if (!hot_journal_beside(dict_path) || !writable_here(dict_path)) return std::nullopt;
  // SQLite plays the journal back when a connection that may write first
  // reads the file.
  sqlite3* db = nullptr;
  bool rolled_back = false;
  // A read-write open can still give a read-only connection, so sqlite3_db_readonly must return 0
  // before the playback is tried.
  if (sqlite3_open_v2(dict_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_db_readonly(db, "main") == 0) {
    // Waits up to kRollbackBusyMs for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db, kRollbackBusyMs);
    rolled_back = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Needed also when the open failed, since SQLite may still hand back a handle; closing a null
  // handle does nothing.
  sqlite3_close(db);
  // Success needs both the query to succeed and the journal to be gone or no longer hot
  // afterwards.
  if (!rolled_back || hot_journal_beside(dict_path)) return std::nullopt;
  return dict_path;
}

int print_status(Registry& reg, InputMethod method, std::uint32_t pid, const ConsoleOut& console,
                 const std::string& dict_path, const std::string& library_path) {
  const Result<TipStatus> status = probe_tip_status(reg);
  if (!status.ok()) {
    console.err("[status] FAIL: " + status.error());
    return 12;
  }
  if (auto rolled_back = roll_back_dictionary_edit(dict_path))
    console.err("[status] rolled back the cut-off edit of the dictionary: " + *rolled_back);
  const bool known = !dict_path.empty();
  const std::optional<std::string> foreign = foreign_class_keys(reg, library_path);
  console.out(status_json(status.value(), method, pid, unfinished_dictionary_edit(dict_path),
                          known ? unusable_user_data_folder(dict_path) : std::nullopt,
                          known ? damaged_user_db(dict_path) : std::nullopt, foreign));
  // The document is printed first; a foreign class then overrides whatever the key counts would
  // give.
  if (foreign) {
    console.err("[status] class registered to another DLL: " + *foreign);
    return kStatusClassOfAnotherDll;
  }
  // Both keys give 2 and exit 0, one key gives 1 and exit 2, neither gives 0 and exit 3.
  const int present = int(status->tip_key_exists) + int(status->clsid_key_exists);
  return present == 2 ? 0 : present == 1 ? 2 : 3;
}

std::optional<std::string> read_reg_string(Registry& reg, RegKey key, const std::string& name) {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  // Any value type is read as little-endian UTF-16; a failed query or 0 bytes gives none.
  if (reg.query_value(key, name, &type, &data) != reg::kOk || data.empty()) return std::nullopt;
  if (data.size() <= 2) return std::string();
  // One unit fewer than the bytes hold: 8 bytes for "abc" and its NUL give (8-2)/2 = 3 units; 7
  // bytes give 2, dropping the last three bytes.
  std::u16string units((data.size() - 2) / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return utf16_to_utf8(units);
}

RegisterStatusReport register_status(Registry& reg, TsfCom& com) {
  RegisterStatusReport r;
  const KeyOrError k = reg.open_key(reg.machine_root(), inproc_key_path(), reg::kKeyRead);
  if (k.ok()) {
    KeyHandle key(reg, k.key);
    r.hklm_key_exists = true;
    r.inprocserver32_default = read_reg_string(reg, key.get(), "");
    r.threading_model = read_reg_string(reg, key.get(), "ThreadingModel");
  }
  // Creation is tried even when the key is missing, so the report always carries an HRESULT;
  // expected_dll_path is left for the caller to fill.
  r.cocreate_hr = try_create(com);
  r.verdict = verdict_of(r);
  return r;
}

std::string register_status_json(const RegisterStatusReport& r) {
  const json doc = {
      {"clsid", std::string(kClsidText)},
      {"cocreate_inproc_server_hr", hr_hex(r.cocreate_hr)},
      {"expected_dll_path", r.expected_dll_path},
      {"hklm_inprocserver32_default", text_or_null(r.inprocserver32_default)},
      {"hklm_inprocserver32_default_len", r.inprocserver32_default ? r.inprocserver32_default->size() : 0},
      {"hklm_key_exists", r.hklm_key_exists},
      {"hklm_threading_model", text_or_null(r.threading_model)},
      {"verdict", r.verdict},
  };
  return pretty(doc);
}

int run_register_status(Registry& reg, TsfCom& com, const std::string& expected_dll_path, const ConsoleOut& console) {
  RegisterStatusReport r = register_status(reg, com);
  r.expected_dll_path = expected_dll_path;
  console.out(register_status_json(r));
  return r.verdict == "OK" ? 0 : 13;
}

}  // namespace tarnel
