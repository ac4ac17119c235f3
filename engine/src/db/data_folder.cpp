#include "db/data_folder.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/elevation.h"
#include "base/own_file.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// Nothing but white space: such a variable counts as unset.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<fs::path> account_local_data_folder() {
#ifdef _WIN32
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token)) return std::nullopt;
  PWSTR folder = nullptr;
  std::optional<fs::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, token, &folder)) && folder && *folder)
    out = fs::path(folder);
  CoTaskMemFree(folder);
  CloseHandle(token);
  return out;
#else
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(found->pw_dir) / "AppData" / "Local";
#endif
}

namespace {

// Windows names a path to a drive or a share also with \\?\ (no parsing) or
// \\.\ (the device namespace) before it; SQLite's URI and the folder
// functions take it without. Other such paths (volumes, pipes) stay as they
// are and are refused as folders.
std::string without_namespace_prefix(std::string text) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (text.size() < 4 || !separator(text[0]) || !separator(text[1]) || (text[2] != '?' && text[2] != '.') ||
      !separator(text[3]))
    return text;
  const std::string rest = text.substr(4);
  const bool drive = rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':' &&
                     (rest.size() == 2 || separator(rest[2]));
  if (drive) return rest;
  if (rest.size() > 4 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 'n' && (rest[2] | 0x20) == 'c' &&
      separator(rest[3]))
    return "\\\\" + rest.substr(4);
  return text;
}

// The length of \\server\share at the start of a UNC path, else 0.
size_t share_prefix_length(std::string_view text) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (text.size() < 3 || !separator(text[0]) || !separator(text[1]) || separator(text[2])) return 0;
  size_t at = 2;
  for (int part = 0; part < 2; ++part) {
    while (at < text.size() && !separator(text[at])) ++at;
    if (part == 0 && at < text.size()) ++at;
  }
  return at;
}

fs::path normalised(const fs::path& folder) {
  return path_from_utf8(without_namespace_prefix(path_to_utf8(folder)));
}

#ifdef _WIN32
// A name Windows takes for a device in every folder (CON, NUL, COM1, ...),
// with or without an extension.
bool is_device_name(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9';
}

// Why the path, as written, names no folder of its own.
std::optional<std::string> name_problem(const fs::path& folder) {
  const std::string text = path_to_utf8(folder);
  if (text.starts_with("\\\\?\\") || text.starts_with("\\\\.\\") || text.starts_with("//?/") ||
      text.starts_with("//./"))
    return "a device or volume path, not a folder";
  for (const fs::path& part : folder.relative_path()) {
    const std::string name = path_to_utf8(part);
    if (name.empty() || name == "." || name == "..") continue;
    if (is_device_name(name)) return "a device name, not a folder: " + name;
    if (name.back() == ' ' || name.back() == '.')
      return "a name that ends in a space or a dot, which Windows does not keep: \"" + name + "\"";
  }
  return std::nullopt;
}

// Whether a listing of the folder above shows something at the name: Wine
// cannot ask a FIFO for its attributes (the call fails as if nothing were
// there), yet lists it.
bool listed(const fs::path& p) {
  const std::wstring name = p.wstring();
  if (name.find_first_of(L"*?") != std::wstring::npos) return false;
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileW(name.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}
#else
std::optional<std::string> name_problem(const fs::path&) { return std::nullopt; }
bool listed(const fs::path&) { return false; }
#endif

}  // namespace

fs::path dictionary_folder(const fs::path& dict_path) {
  fs::path parent = dict_path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

fs::path choose_data_folder(const fs::path& dict_path, NoteSink note) {
  const bool elevated = process_is_elevated();
  if (auto data = get_env_utf8("TARNEL_IME_DATA"); data && !blank(*data)) {
    // A relative folder would depend on the current folder of whichever
    // program loads the engine. An elevated program would store its user's
    // words wherever another user's variable points.
    if (elevated) note("[tarnel_ime] TARNEL_IME_DATA ignored: the process runs elevated");
    else if (is_absolute_path_text(*data)) return normalised(path_from_utf8(*data));
    else note("[tarnel_ime] TARNEL_IME_DATA is not an absolute path, ignored: " + *data);
  }
  // Beside the dictionary only in a folder of this user's alone: another user
  // who may add files there could plant the user database, a link in its
  // place or one beside it, and read or stop what is learned.
  const fs::path folder = dictionary_folder(dict_path);
  const bool own = owned_by_this_user(folder) && !others_can_change_files_in(folder);
  if (own && can_create_files_in(folder)) return folder;
  if (auto local = user_local_data_folder()) return normalised(*local / "TarnelIME");
  return own ? folder : fs::path();
}

std::optional<fs::path> user_local_data_folder() {
  // An elevated or set-ID process follows no variable that names a folder:
  // the user can set one for every program they start.
  if (process_is_elevated()) return account_local_data_folder();
  if (auto local = get_env_utf8("LOCALAPPDATA"); local && !blank(*local)) return path_from_utf8(*local);
  if (auto profile = get_env_utf8("USERPROFILE")) return path_from_utf8(*profile) / "AppData" / "Local";
  return std::nullopt;
}

std::optional<std::string> data_folder_problem(const fs::path& folder) {
  if (auto problem = name_problem(folder)) return problem;
  std::error_code ec;
  // The nearest part that exists must be a folder this user may add to; on a
  // share, \\server\share is the top (above it lies no folder of the share).
  const size_t top = share_prefix_length(path_to_utf8(folder));
  for (fs::path p = folder; !p.empty() && path_to_utf8(p).size() >= top; p = p.parent_path()) {
    const fs::file_status st = fs::status(p, ec);
    // What cannot even be looked at (Wine cannot open a FIFO to ask) is no
    // folder the engine can make or use.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return "cannot be used: " + path_to_utf8(p) + ": " + ec.message();
    if (fs::exists(st) || listed(p)) {
      if (!fs::is_directory(st)) return "not a folder: " + path_to_utf8(p);
      if (p == folder || can_create_files_in(p)) return std::nullopt;
      return "cannot be created: this user may not add to " + path_to_utf8(p);
    }
    if (p == p.parent_path()) break;
  }
  return "cannot be reached: no part of it exists";
}

namespace {

// A folder of this user's inside a shared one: several users may each keep
// one there.
fs::path private_folder_in(const fs::path& folder) { return folder / path_from_utf8("TarnelIME-" + this_user_id()); }

// Where in the existing folder the user database goes: the folder itself, or
// the private folder inside one that others may add files to.
Result<fs::path> placement_in(const fs::path& folder) {
  switch (folder_sharing(folder)) {
    case FolderSharing::Private:
      return Result<fs::path>::success(folder);
    case FolderSharing::OthersMayAdd:
      return Result<fs::path>::success(private_folder_in(folder));
    case FolderSharing::OthersMayChange:
      break;
  }
  return Result<fs::path>::failure("others may remove or rename the files in it");
}

}  // namespace

Result<fs::path> prepare_data_folder(const fs::path& folder) {
  if (auto problem = data_folder_problem(folder)) return Result<fs::path>::failure(*problem);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return Result<fs::path>::failure(ec ? ec.message() : "not a folder");
  auto place = placement_in(folder);
  if (place.ok() && place.value() != folder)
    if (Status made = make_private_folder(place.value()); !made.ok())
      return Result<fs::path>::failure(path_to_utf8(place.value()) + ": " + made.error());
  return place;
}

std::optional<std::string> unusable_data_folder_for(const fs::path& dict_path) {
  const fs::path folder = choose_data_folder(dict_path, [](std::string_view) {});
  if (folder.empty()) return std::string("no user data folder: ") + kNoDataFolderReason;
  if (auto problem = data_folder_problem(folder)) return path_to_utf8(folder) + ": " + *problem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;  // made as this user's when the engine loads
  auto place = placement_in(folder);
  if (!place.ok()) return path_to_utf8(folder) + ": " + place.error();
  if (place.value() != folder && fs::exists(fs::symlink_status(place.value(), ec)))
    if (Status own = check_private_folder(place.value()); !own.ok())
      return path_to_utf8(folder) + ": " + path_to_utf8(place.value()) + ": " + own.error();
  return std::nullopt;
}

}  // namespace tarnel

namespace tarnel {

std::string user_db_file_name(const fs::path& dict_path) {
  return (dict_path.has_filename() ? path_to_utf8(dict_path.stem()) : std::string("ciku")) + ".user.db";
}

fs::path damaged_file_name(const fs::path& user_db, int n) {
  fs::path name = user_db;
  name += path_from_utf8(".damaged" + (n == 1 ? std::string() : "." + std::to_string(n)));
  return name;
}

namespace {

std::string joined(const std::vector<fs::path>& files) {
  std::string text;
  for (const fs::path& file : files) text += (text.empty() ? "" : ", ") + path_to_utf8(file);
  return text;
}

// What becomes of a damaged file not recovered yet.
std::string fate_of(const PendingRecovery& pending) {
  if (!pending.recovered_later)
    return "it is left as it is, unused, and no load recovers it" +
           (pending.most_mib ? " (a user database over " + std::to_string(*pending.most_mib) + " MiB is not read)"
                             : std::string());
  if (pending.cause == PendingCause::DiskFull)
    return "it is left as it is, unused, and recovered at a later load once the disk has room";
  return "it is left as it is, unused, and recovered at a later load";
}

}  // namespace

std::optional<DamagedUserDb> find_damaged_user_db(const fs::path& dict_path) {
  const fs::path folder = choose_data_folder(dict_path, [](std::string_view) {});
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return std::nullopt;
  auto place = placement_in(folder);
  if (!place.ok()) return std::nullopt;
  DamagedUserDb found;
  found.user_db = place.value() / path_from_utf8(user_db_file_name(dict_path));
  for (int n = 1; n < kMostDamagedFilesKept; ++n) {
    const fs::path file = damaged_file_name(found.user_db, n);
    if (fs::exists(fs::symlink_status(file, ec))) found.set_aside.push_back(file);
  }
  if (fs::exists(fs::symlink_status(found.user_db, ec))) found.pending = read_recovery_pending(found.user_db);
  if (found.set_aside.empty() && !found.pending) return std::nullopt;
  return found;
}

std::string damaged_user_db_text(const DamagedUserDb& damaged) {
  const std::string user_db = path_to_utf8(damaged.user_db);
  std::string note;
  if (!damaged.set_aside.empty())
    note = "damaged, set aside and kept: " + joined(damaged.set_aside) + "; the words that could be read are in " +
           user_db;
  if (const auto& pending = damaged.pending)
    note += (note.empty() ? "" : "; ") + user_db + " damaged, its words not recovered yet (" +
            (pending->reason.empty() ? std::string("no reason was kept") : pending->reason) + "): " +
            fate_of(*pending);
  return note;
}

std::optional<std::string> damaged_user_db_note(const fs::path& dict_path) {
  const std::optional<DamagedUserDb> damaged = find_damaged_user_db(dict_path);
  if (!damaged) return std::nullopt;
  return damaged_user_db_text(*damaged);
}

}  // namespace tarnel
