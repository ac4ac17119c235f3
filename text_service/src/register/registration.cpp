/*
 * Builds and removes the registry entries that make the library a TSF text input processor.
 * do_register first refuses if either hive's InprocServer32 names another library. It then removes
 * old profile GUIDs and writes the per-user values and key-only paths; this step's failure is the
 * only one it returns. The machine-wide CLSID and TIP trees, the stale Assemblies cleanup and the
 * TSF profile call that follow are best effort. do_unregister looks up the class owners once,
 * hands the keyboard-layout key back, then deletes each per-user and machine-wide tree unless
 * another library owns it, listing what it kept.
 */
#include "register/registration.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "common/text_format.h"

namespace tarnel {
namespace {

// std::string copies of the header constants so they can be joined with +; kClsid keeps its braces
// as written.
const std::string kClsid(kClsidText);
const std::string kProfile(kProfileText);
const std::string kName(kDisplayName);
constexpr const char* kLangKey = "0x00000804";
constexpr std::uint32_t kKeyboardLayout = 0x08040804;

// The CLSID with all braces stripped from both ends and one pair put back.
std::string braced_clsid() {
  // Any number of braces is stripped from each end before one pair is added, e.g. "{{X}}" and "X"
  // both give "{X}".
  std::string_view t = kClsidText;
  while (!t.empty() && (t.front() == '{' || t.front() == '}')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '{' || t.back() == '}')) t.remove_suffix(1);
  return "{" + std::string(t) + "}";
}

// The keys that carry values, both per user and machine-wide.
enum class TipKey { Tip, Profile, Clsid, Server };

// Which hives a value goes to.
enum class Hives { Both, MachineOnly };

struct TipValue {
  TipKey key;
  std::string name;  // "" = the default value
  RegValue data;
  Hives hives;
};

// Every value registration writes, in the order it writes them. The machine-wide
// tree also carries the icon on the TIP key and the profile's DisplayDescription.
std::vector<TipValue> tip_values(const std::string& path) {
  const std::string& name = kName;
  // A RegValue holds either a text or a DWORD; write_values and write_reg_entry pick the setter by
  // which one is held.
  return {
      {TipKey::Tip, "DisplayDescription", name, Hives::Both},
      {TipKey::Tip, "Description", name, Hives::Both},
      {TipKey::Tip, "IconFile", path, Hives::MachineOnly},
      {TipKey::Tip, "IconIndex", std::uint32_t{0}, Hives::MachineOnly},
      {TipKey::Profile, "Description", name, Hives::Both},
      {TipKey::Profile, "DisplayDescription", name, Hives::MachineOnly},
      {TipKey::Profile, "IconFile", path, Hives::Both},
      {TipKey::Profile, "IconIndex", std::uint32_t{0}, Hives::Both},
      {TipKey::Profile, "Enable", std::uint32_t{1}, Hives::Both},
      {TipKey::Profile, "HiddenInSettingUI", std::uint32_t{0}, Hives::Both},
      {TipKey::Profile, "SubItemInSettingUI", std::uint32_t{0}, Hives::Both},
      {TipKey::Clsid, "", name, Hives::Both},
      {TipKey::Server, "", path, Hives::Both},
      {TipKey::Server, "ThreadingModel", std::string("Apartment"), Hives::Both},
  };
}

// Runs the calls of one machine-wide step; the first failure ends it.
class Step {
 public:
  // Each key opened through create is recorded and closed by the destructor in reverse order,
  // children before parents.
  explicit Step(Registry& reg) : reg_(reg) {}
  ~Step() {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) reg_.close_key(*it);
  }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Creates path under parent; 0 and the failure text fmt when that fails.
  RegKey create(RegKey parent, const std::string& path, const std::string& call) {
    // After a failure, later creates return 0 and do nothing, so callers can chain creates on a 0
    // parent without checking each one.
    if (failed()) return 0;
    const KeyOrError k = reg_.create_key(parent, path);
    if (!k.ok()) {
      error_ = failed_call(call, k.error);
      return 0;
    }
    keys_.push_back(k.key);
    return k.key;
  }
  // Runs the call only while nothing has failed.
  template <class Call>
  void run(Call&& call) {
    if (failed()) return;
    const Status s = call();
    // Only the first error is kept, because run skips every call after it.
    if (!s.ok()) error_ = s.error();
  }
  // Writes the machine-wide values of one key from the table.
  void write_values(RegKey key, TipKey which, const std::vector<TipValue>& values) {
    for (const TipValue& v : values) {
      // Rows are filtered only by key, not by hive tag, so the machine-wide tree gets both the
      // Both and the MachineOnly rows, in table order.
      if (v.key != which) continue;
      if (const auto* text = std::get_if<std::string>(&v.data))
        run([&] { return set_reg_value(reg_, key, v.name, *text); });
      else
        run([&] { return set_reg_dword(reg_, key, v.name, std::get<std::uint32_t>(v.data)); });
    }
  }

 private:
  Registry& reg_;
  std::vector<RegKey> keys_;
  std::string error_;
};

// Best effort: if the user hive cannot be opened, nothing is migrated and registration goes on.
void migrate_old_profiles(RegistrationHost& host) {
  Registry& reg = host.reg;
  const KeyOrError hive = reg.open_user_hive(reg::kKeyWrite);
  if (!hive.ok()) return;
  KeyHandle hive_handle(reg, hive.key);
  for (std::string_view old : kOldProfileGuids) {
    // A GUID that is still the current profile is never removed.
    if (old == kProfileText) continue;
    // Both hives are tried. A failed delete, such as a missing key, only suppresses the log line.
    for (RegKey root : {hive.key, reg.machine_root()}) {
      const std::string sub = tip_key_path() + "\\LanguageProfile\\" + kLangKey + "\\" + std::string(old);
      if (reg.delete_tree(root, sub) == reg::kOk) host.log("[migrate] removed old profile GUID subkey: " + sub);
      const KeyOrError list =
          reg.open_key(hive.key, "Control Panel\\International\\User Profile\\zh-Hans-CN", reg::kKeyWrite);
      if (!list.ok()) continue;
      KeyHandle list_key(reg, list.key);
      // The entry name joins "0804:", the braced class id and the braced old profile id.
      const std::string value = "0804:" + kClsid + std::string(old);
      if (reg.delete_value(list.key, value) == reg::kOk)
        host.log("[migrate] removed old InputMethodTips entry: " + value);
    }
  }
}

// The required per-user step. The first failing value or key ends it and becomes do_register's
// error. Anything already written stays.
Status write_user_keys(RegistrationHost& host, const std::vector<RegEntry>& entries,
                       const std::vector<std::string>& key_paths) {
  Registry& reg = host.reg;
  const KeyOrError hive = reg.open_user_hive(reg::kKeyWrite);
  if (!hive.ok()) return Status::failure(failed_call("RegOpenCurrentUser(KEY_WRITE)", hive.error));
  KeyHandle hive_handle(reg, hive.key);
  for (const RegEntry& e : entries) {
    Status s = write_reg_entry(reg, hive.key, e);
    if (!s.ok()) return s;
  }
  for (const std::string& path : key_paths) {
    // Key-only paths are created and closed at once, because their existence is all that is
    // registered.
    const KeyOrError k = reg.create_key(hive.key, path);
    if (!k.ok()) return Status::failure(failed_call("RegCreateKeyExW(key-only: " + path + ")", k.error));
    reg.close_key(k.key);
  }
  return Status::success();
}

// A failure here is only logged as a warning and never reaches do_register's result.
void write_machine_clsid(RegistrationHost& host, const std::vector<TipValue>& values) {
  Registry& reg = host.reg;
  const std::string id = braced_clsid();
  Step step(reg);
  const RegKey classes = step.create(reg.machine_root(), "SOFTWARE\\Classes\\CLSID",
                                     "RegCreateKeyExW(HKLM\\SOFTWARE\\Classes\\CLSID)");
  // If classes is 0 after a failed create, this and every later call in the step do nothing.
  const RegKey clsid = step.create(classes, id, "RegCreateKeyExW(HKLM CLSID\\" + id + ")");
  step.write_values(clsid, TipKey::Clsid, values);
  const RegKey inproc =
      step.create(clsid, "InprocServer32", "RegCreateKeyExW(HKLM CLSID\\" + id + "\\InprocServer32)");
  step.write_values(inproc, TipKey::Server, values);
  if (step.failed())
    host.log("[register] WARN: HKLM CLSID not written (needs admin): " + step.error());
  else
    host.log("[register] HKLM\\Classes\\CLSID written (system-wide COM visible)");
}

void write_machine_tip(RegistrationHost& host, const std::vector<TipValue>& values) {
  Registry& reg = host.reg;
  const std::string id = braced_clsid();
  Step step(reg);
  const RegKey tip = step.create(reg.machine_root(), "SOFTWARE\\Microsoft\\CTF\\TIP",
                                 "RegCreateKeyExW(HKLM\\SOFTWARE\\Microsoft\\CTF\\TIP)");
  const RegKey clsid = step.create(tip, id, "RegCreateKeyExW(HKLM\\..\\TIP\\" + id + ")");
  step.write_values(clsid, TipKey::Tip, values);
  // Runs only after the TIP values were written; it removes any Enable value from the TIP key
  // itself.
  if (!step.failed()) delete_reg_value(reg, clsid, "Enable");
  const RegKey lp = step.create(clsid, std::string("LanguageProfile\\") + kLangKey + "\\" + kProfile,
                                "RegCreateKeyExW(HKLM TIP\\LanguageProfile\\...)");
  step.write_values(lp, TipKey::Profile, values);
  // Clears an "Enabled" value on the profile key, which is distinct from the "Enable" value
  // written just above.
  if (!step.failed()) delete_reg_value(reg, lp, "Enabled");
  const RegKey cat = step.create(clsid, "Category\\Category", "RegCreateKeyExW(HKLM TIP\\Category\\Category)");
  for (std::string_view c : kTipCategories) {
    const std::string cs(c);
    const RegKey ck = step.create(cat, cs, "RegCreateKeyExW(HKLM TIP\\Category\\Category\\" + cs + ")");
    // Under each category key, the class id is created as an empty subkey.
    step.create(ck, id, "RegCreateKeyExW(HKLM TIP\\Category\\Category\\" + cs + "\\" + id + ")");
  }
  const RegKey item = step.create(clsid, "Category\\Item\\" + id, "RegCreateKeyExW(HKLM TIP\\Category\\Item\\" + id + ")");
  // Item subkeys are created outside Step, so a failure on one is ignored and the success line can
  // still be logged.
  if (!step.failed()) {
    for (std::string_view c : kTipCategories) {
      const KeyOrError k = reg.create_key(item, std::string(c));
      if (k.ok()) reg.close_key(k.key);
    }
  }
  if (step.failed())
    host.log("[register] WARN: HKLM TIP tree not written (needs admin): " + step.error());
  else
    host.log("[register] HKLM\\..\\TIP tree written (system-wide TIPC enumeration)");
}

// Paths are relative to a hive root, so the same text serves per-user entries. The final return
// covers enum values outside the four cases.
std::string value_key_path(TipKey key) {
  switch (key) {
    case TipKey::Tip: return tip_key_path();
    case TipKey::Profile: return language_profile_key_path();
    case TipKey::Clsid: return clsid_key_path();
    case TipKey::Server: return clsid_key_path() + "\\InprocServer32";
  }
  return {};
}

void register_tsf_profile(RegistrationHost& host, const std::string& path) {
  Status status;
  // A malformed constant is reported like a failed TSF call, and the registry writes stay in place
  // either way.
  const Result<Guid> clsid = parse_guid(kClsidText);
  const Result<Guid> profile = parse_guid(kProfileText);
  if (!clsid.ok())
    status = Status::failure(clsid.error());
  else if (!profile.ok())
    status = Status::failure(profile.error());
  else
    status = host.register_profile(clsid.value(), profile.value(), path);
  if (status.ok()) {
    host.log("[register] ITfInputProcessorProfiles::Register OK");
    return;
  }
  host.log("[register] WARN: ITfInputProcessorProfiles COM API failed: " + status.error());
  host.log("[register]   Registry written. TIPC will enumerate the TIP after reboot / explorer restart,");
  host.log("[register]   but enabling via Settings UI is still required for full activation.");
}

std::string upper_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// A path as compared: no surrounding blanks or quotes, backslashes only, no
// trailing separator, ASCII lower case.
std::string comparable_path(std::string_view path) {
  while (!path.empty() && (path.front() == ' ' || path.front() == '"')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == ' ' || path.back() == '"')) path.remove_suffix(1);
  // Blanks and quotes go first, then trailing separators, slashes and case, e.g. ' "C:/Dir/X.DLL"
  // ' becomes "c:\dir\x.dll".
  std::string s = trim_trailing_separators(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The library a hive's class registration names: the default value of its
// InprocServer32 key as stored (a plain or an expandable text; a value of
// another type is named by its type). None without a key or a value.
std::optional<std::string> class_server(Registry& reg, RegKey root) {
  const KeyOrError k = reg.open_key(root, clsid_key_path() + "\\InprocServer32", reg::kKeyRead);
  if (!k.ok()) return std::nullopt;
  KeyHandle key(reg, k.key);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (reg.query_value(key.get(), "", &type, &data) != reg::kOk) return std::nullopt;
  // The type description returned here will not match this library in names_own_library, so such a
  // class counts as another program's.
  if (type != reg::kTypeSz && type != reg::kTypeExpandSz) return "(a value of type " + std::to_string(type) + ")";
  std::string text = stored_text(data);
  // An empty default value is treated like no value, so the class counts as absent.
  if (text.empty()) return std::nullopt;
  return text;
}

// Who the class id belongs to in each hive: the library another program
// registered under it, none where the class is this program's or absent.
struct ClassOwners {
  std::optional<std::string> user;     // the per-user class names another library
  std::optional<std::string> machine;  // the machine-wide class does
  bool user_has_class = false;
  bool machine_has_class = false;
  // A hive's TIP tree belongs to that hive's class, else to the other hive's.
  const std::optional<std::string>& user_tip() const { return user_has_class ? user : machine; }
  const std::optional<std::string>& machine_tip() const { return machine_has_class ? machine : user; }
};

ClassOwners class_owners(Registry& reg, std::string_view library_path) {
  ClassOwners owners;
  auto owner_in = [&](RegKey root, bool& has_class) -> std::optional<std::string> {
    const std::optional<std::string> server = class_server(reg, root);
    // has_class records any registered server, this program's or another's; only another library's
    // server is returned as owner.
    has_class = server.has_value();
    if (server && !names_own_library(*server, library_path)) return server;
    return std::nullopt;
  };
  const KeyOrError hive = reg.open_user_hive(reg::kKeyRead);
  // Without a readable user hive, user stays none and user_has_class false, so the per-user TIP
  // tree follows the machine-wide owner.
  if (hive.ok()) {
    KeyHandle hive_handle(reg, hive.key);
    owners.user = owner_in(hive.key, owners.user_has_class);
  }
  owners.machine = owner_in(reg.machine_root(), owners.machine_has_class);
  return owners;
}

// The keys of another library's class, as foreign_class_keys names them.
std::optional<std::string> foreign_keys_text(const ClassOwners& owners) {
  if (!owners.user && !owners.machine) return std::nullopt;
  const std::string key = clsid_key_path() + "\\InprocServer32";
  std::string text;
  if (owners.user) text += "HKCU\\" + key + " names " + *owners.user;
  // With both foreign, the result is "HKCU\...\InprocServer32 names a.dll; HKLM\...\InprocServer32
  // names b.dll".
  if (owners.machine) text += std::string(owners.user ? "; " : "") + "HKLM\\" + key + " names " + *owners.machine;
  return text;
}

// A key left in place, said once on the log and kept for the caller.
void keep(RegistrationHost& host, Unregistration& done, std::string what) {
  host.log("[unregister] left " + what);
  done.kept.push_back(std::move(what));
}

void hand_back_assemblies_owner(RegistrationHost& host, const ClassOwners& owners, Unregistration& done) {
  const std::string current = read_user_string(host.reg, assemblies_key_path(), "Default").value_or("");
  // The class id without its outer braces, searched for in the upper-cased recorded owner.
  const std::string own = std::string(kClsidText.substr(1, kClsidText.size() - 2));
  if (upper_ascii(current).find(own) == std::string::npos) {
    // No owner recorded (a clean system, or no keyboard-layout key): nothing to hand back, nothing to say.
    if (!current.empty())
      host.log("[unregister] Assemblies layout key owner is not Tarnel (" + current + "); left untouched.");
    return;
  }
  // The class id the key names is, for this user, another program's.
  if (const auto& other = owners.user_has_class ? owners.user : owners.machine) {
    keep(host, done, "HKCU\\" + assemblies_key_path() + ": its owner " + current + " is the class of another DLL (" +
                         *other + ")");
    return;
  }
  // A recorded previous default is restored together with its recorded profile; an empty profile
  // leaves the Profile value unwritten.
  const std::string prev_default = read_legacy_string(host.reg, "AsmPrevDefault").value_or("");
  const std::string prev_profile = read_legacy_string(host.reg, "AsmPrevProfile").value_or("");
  if (!prev_default.empty()) {
    const Status s = restore_assemblies_owner(host, prev_default, prev_profile);
    if (s.ok())
      host.log("[unregister] restored Assemblies layout key to previous IME: " + prev_default);
    else
      host.log("[unregister] WARN: failed to restore Assemblies owner (non-fatal): " + s.error());
    return;
  }
  // With no previous owner, kZeroGuidText is written as both default and profile, which the log
  // calls cleared.
  const std::string zero(kZeroGuidText);
  const Status s = restore_assemblies_owner(host, zero, zero);
  if (s.ok())
    host.log("[unregister] Assemblies layout key cleared (no previous owner).");
  else
    host.log("[unregister] WARN: failed to clear Assemblies layout key (non-fatal): " + s.error());
}

}  // namespace

// Each path is relative to a hive root and carries the braced class id, so the same text serves
// HKCU and HKLM.
std::string tip_key_path() { return "SOFTWARE\\Microsoft\\CTF\\TIP\\" + kClsid; }
std::string clsid_key_path() { return "SOFTWARE\\Classes\\CLSID\\" + kClsid; }
std::string language_profile_key_path() {
  return tip_key_path() + "\\LanguageProfile\\" + kLangKey + "\\" + kProfile;
}
std::string assemblies_key_path() {
  return std::string("SOFTWARE\\Microsoft\\CTF\\Assemblies\\") + kLangKey + "\\{34745C63-B2F0-4784-8B67-5E12C8701A31}";
}

std::vector<RegEntry> write_tip_keys(std::string_view library_path) {
  std::vector<RegEntry> entries;
  // Only Both rows are kept, which gives the 11 per-user values. A row with an empty name is
  // spelled "(Default)" in the entry path.
  for (const TipValue& v : tip_values(trim_trailing_separators(library_path))) {
    if (v.hives != Hives::Both) continue;
    entries.push_back({value_key_path(v.key) + "\\" + (v.name.empty() ? std::string("(Default)") : v.name), v.data});
  }
  return entries;
}

std::vector<std::string> write_category_keys() {
  std::vector<std::string> keys;
  // 3 implemented categories plus 2 keys for each of the 9 TIP categories give the 21 paths.
  for (std::string_view c : kImplementedCategories) keys.push_back(clsid_key_path() + "\\Implemented Categories\\" + std::string(c));
  for (std::string_view c : kTipCategories) {
    keys.push_back(tip_key_path() + "\\Category\\Category\\" + std::string(c) + "\\" + kClsid);
    keys.push_back(tip_key_path() + "\\Category\\Item\\" + kClsid + "\\" + std::string(c));
  }
  return keys;
}

bool names_own_library(std::string_view registered, std::string_view library_path) {
  const std::string r = comparable_path(registered);
  // This matches either the exact path after normalising, or just the file name in any folder,
  // e.g. "D:\Old\TARNEL_IME_TSF.DLL" counts as this library.
  if (r == comparable_path(library_path)) return true;
  const auto slash = r.rfind('\\');
  return (slash == std::string::npos ? r : r.substr(slash + 1)) == "tarnel_ime_tsf.dll";
}

Result<std::uint32_t> do_register(RegistrationHost& host, std::string_view library_path) {
  // Another program's class is never overwritten, nor its profile and
  // categories under the same class id: checked before anything is written.
  if (const auto keys = foreign_keys_text(class_owners(host.reg, library_path)))
    return Result<std::uint32_t>::failure(std::string(kForeignClassError) + ": " + *keys);
  // The machine-wide table gets the trimmed path. write_tip_keys trims its own copy, so both see
  // the same text.
  const std::string path = trim_trailing_separators(library_path);
  const std::vector<RegEntry> entries = write_tip_keys(library_path);
  const std::vector<std::string> key_paths = write_category_keys();

  // Old profile GUIDs are removed only after the foreign-class check has passed, and before the
  // new keys are written.
  migrate_old_profiles(host);
  if (Status s = write_user_keys(host, entries, key_paths); !s.ok()) return Result<std::uint32_t>::failure(s.error());
  const std::vector<TipValue> values = tip_values(path);
  // From here on, each step can fail without changing the result.
  write_machine_clsid(host, values);
  write_machine_tip(host, values);
  clean_stale_assemblies_keys(host);
  register_tsf_profile(host, path);
  // The count is 11 values plus 21 keys, 32 in all, and is returned only when every one of them
  // was written.
  return Result<std::uint32_t>::success(static_cast<std::uint32_t>(entries.size() + key_paths.size()));
}

std::optional<std::string> foreign_class_keys(Registry& reg, std::string_view library_path) {
  return foreign_keys_text(class_owners(reg, library_path));
}

void clean_stale_assemblies_keys(RegistrationHost& host) {
  const std::uint32_t rc =
      host.reg.delete_tree(host.reg.machine_root(), "SOFTWARE\\Microsoft\\CTF\\Assemblies\\" + kClsid);
  // A missing key is the normal case and stays silent; any other failure is only logged.
  if (rc == reg::kOk)
    host.log("[register] cleaned stale HKLM\\..\\CTF\\Assemblies\\" + kClsid + " key");
  else if (rc != reg::kFileNotFound)
    host.log("[register] WARN: 清理 HKLM Assemblies 裸键失败 " + win32_error_text(rc) + "(不致命, 仅残留历史误写)");
}

Status restore_assemblies_owner(RegistrationHost& host, const std::string& default_clsid,
                                const std::string& profile) {
  Registry& reg = host.reg;
  const KeyOrError hive = reg.open_user_hive(reg::kKeyWrite);
  if (!hive.ok()) return Status::failure(failed_call("RegOpenCurrentUser", hive.error));
  KeyHandle hive_handle(reg, hive.key);
  const KeyOrError k = reg.create_key(hive.key, assemblies_key_path());
  if (!k.ok()) return Status::failure(failed_call("RegCreateKeyExW(" + assemblies_key_path() + ")", k.error));
  KeyHandle key(reg, k.key);
  // Each setter's failure returns at once and leaves the earlier values in place.
  if (Status s = set_reg_value(reg, key.get(), "Default", default_clsid); !s.ok()) return s;
  if (!profile.empty()) {
    if (Status s = set_reg_value(reg, key.get(), "Profile", profile); !s.ok()) return s;
  }
  return set_reg_dword(reg, key.get(), "KeyboardLayout", kKeyboardLayout);
}

Result<Unregistration> do_unregister(RegistrationHost& host, std::string_view library_path) {
  Registry& reg = host.reg;
  const ClassOwners owners = class_owners(reg, library_path);
  Unregistration done;
  // The layout key is handed back before any tree is deleted, whatever happens later.
  hand_back_assemblies_owner(host, owners, done);

  // Deletes root\path unless it belongs to another library; the failure code
  // (0 when deleted, absent or kept).
  auto remove = [&](RegKey root, const std::string& hive, const std::string& path,
                    const std::optional<std::string>& other) -> std::uint32_t {
    // A key owned by another library is reported only if it exists. Either way the lambda returns
    // success, so a kept key never counts as a failure.
    if (other) {
      const KeyOrError k = reg.open_key(root, path, reg::kKeyRead);
      if (!k.ok()) return reg::kOk;
      reg.close_key(k.key);
      keep(host, done, hive + "\\" + path + ": the class id belongs to another DLL (" + *other + ")");
      return reg::kOk;
    }
    const std::uint32_t rc = reg.delete_tree(root, path);
    // A tree that is already absent counts as removed.
    return rc == reg::kFileNotFound ? reg::kOk : rc;
  };

  const KeyOrError hive = reg.open_user_hive(reg::kKeyWrite);
  if (!hive.ok()) return Result<Unregistration>::failure(failed_call("RegOpenCurrentUser(KEY_WRITE)", hive.error));
  std::string user_failure;
  {
    KeyHandle hive_handle(reg, hive.key);
    const std::pair<std::string, const std::optional<std::string>*> user_trees[] = {
        {tip_key_path(), &owners.user_tip()}, {clsid_key_path(), &owners.user}};
    for (const auto& [path, other] : user_trees) {
      const std::uint32_t rc = remove(hive.key, "HKCU", path, *other);
      // Both trees are still tried, but each failure overwrites the last, so only the last
      // per-user failure is returned.
      if (rc != reg::kOk) user_failure = failed_call("RegDeleteTreeW(HKCU\\" + path + ")", rc);
    }
  }
  const std::optional<std::string> none;
  const std::pair<std::string, const std::optional<std::string>*> machine_trees[] = {
      {tip_key_path(), &owners.machine_tip()}, {clsid_key_path(), &owners.machine},
      {std::string("SOFTWARE\\MorvelIME"), &none}};
  for (const auto& [path, other] : machine_trees) {
    const std::uint32_t rc = remove(reg.machine_root(), "HKLM", path, *other);
    // Machine-wide failures are only logged and never fail unregistration.
    if (rc != reg::kOk) host.log("[unregister] WARN: " + failed_call("RegDeleteTreeW(HKLM\\" + path + ")", rc));
  }
  // The stale key under the class id is this program's only while the
  // machine-wide class is.
  if (owners.machine)
    remove(reg.machine_root(), "HKLM", "SOFTWARE\\Microsoft\\CTF\\Assemblies\\" + kClsid, owners.machine);
  else
    clean_stale_assemblies_keys(host);
  // Only a per-user failure fails the call, after all machine-wide work has run; the kept list is
  // returned only on success.
  if (!user_failure.empty()) return Result<Unregistration>::failure(user_failure);
  return Result<Unregistration>::success(std::move(done));
}

}  // namespace tarnel
