/*
 * Drives the TSF profile calls through a TsfCom wrapper for the profile commands. Each command
 * parses the fixed CLSID and profile GUID texts and runs its COM calls inside with_com. Each
 * HRESULT becomes a Status that names the failing call. The command ends by printing an OK line,
 * or a FAIL line with its own exit code. The manager-based commands first create the profile
 * manager, and enumeration reads records in a single Next call with a fixed room.
 */
#include "main/profile_commands.h"

#include <cstdio>

#include "common/utf8.h"
#include "engine_binding/library_paths.h"
#include "register/registration.h"

namespace tarnel {
namespace {

// The room passed to the single Next call of --enum-profiles.
constexpr std::uint32_t kEnumRoom = 16;

struct Ids {
  Guid clsid, profile;
};

// Fails on the first GUID text that does not parse; the profile text is parsed only once the CLSID
// text is valid.
Result<Ids> parse_ids() {
  const Result<Guid> clsid = parse_guid(kClsidText);
  if (!clsid.ok()) return Result<Ids>::failure(clsid.error());
  const Result<Guid> profile = parse_guid(kProfileText);
  if (!profile.ok()) return Result<Ids>::failure(profile.error());
  return Result<Ids>::success({clsid.value(), profile.value()});
}

// A creation that reports success without an object fails with HRESULT 0.
Status created(std::uint32_t hr, bool got, const std::string& what) {
  if (hresult::failed(hr) || !got) return Status::failure(what + " 失败: hr=" + hr_hex(hresult::failed(hr) ? hr : 0));
  return Status::success();
}

Status call(std::uint32_t hr, const std::string& what) {
  if (hresult::failed(hr)) return Status::failure(what + " hr=" + hr_hex(hr));
  return Status::success();
}

// Prints the command's success line, or its failure line; the exit code.
int finish(const Status& s, const ConsoleOut& console, const std::string& tag, const std::string& ok_line,
           int fail_code) {
  if (s.ok()) {
    console.out(ok_line);
    return 0;
  }
  console.err(tag + " FAIL: " + s.error());
  return fail_code;
}

// The GUIDs are parsed before with_com is called, so a bad GUID text fails without entering COM.
Status with_ids(TsfCom& com, const std::function<Status(const Ids&)>& work) {
  const Result<Ids> ids = parse_ids();
  if (!ids.ok()) return Status::failure(ids.error());
  return with_com(com, [&] { return work(ids.value()); });
}

Status create_mgr(TsfCom& com) {
  bool got = false;
  const std::uint32_t hr = com.create_profile_mgr(&got);
  return created(hr, got, "CoCreateInstance(ProfileMgr)");
}

}  // namespace

int run_register_profile(TsfCom& com, const ProgramFiles& files, const std::vector<std::string>& operands,
                         const ConsoleOut& console) {
  std::string dll;
  if (!operands.empty()) {
    dll = operands[0];
  } else {
    const Result<std::string> program = files.program_path();
    // The empty OK line is never printed here, since the status passed is always a failure.
    if (!program.ok()) return finish(Status::failure(program.error()), console, "[register-profile]", "", 26);
    dll = library_beside_program(program.value());
  }
  const Status s = with_ids(com, [&](const Ids& ids) {
    if (Status c = create_mgr(com); !c.ok()) return c;
    // The display name and library path are converted to UTF-16 for the COM call.
    ProfileRegistration r{ids.clsid, kLangIdZhCn, ids.profile, utf8_to_utf16(kDisplayName), utf8_to_utf16(dll)};
    return call(com.register_profile(r), "RegisterProfile");
  });
  return finish(s, console, "[register-profile]", "[register-profile] OK (TIPC RegisterProfile 调通)", 26);
}

Status activate_profile(TsfCom& com, const Guid& clsid, const Guid& profile) {
  return with_com(com, [&] {
    bool got = false;
    const std::uint32_t hr = com.create_profiles(&got);
    if (Status c = created(hr, got, "CoCreateInstance"); !c.ok()) return c;
    return call(com.activate_language_profile(clsid, kLangIdZhCn, profile), "ActivateLanguageProfile");
  });
}

int run_activate(TsfCom& com, const ConsoleOut& console) {
  const Result<Ids> ids = parse_ids();
  // The GUIDs are parsed outside COM here, and activate_profile does its own with_com; a parse
  // failure skips COM entirely.
  const Status s = ids.ok() ? activate_profile(com, ids->clsid, ids->profile) : Status::failure(ids.error());
  return finish(s, console, "[activate]", "[activate] OK (TIPC ActivateLanguageProfile 调通)", 23);
}

int run_activate_mgr(TsfCom& com, const ConsoleOut& console) {
  const Status s = with_ids(com, [&](const Ids& ids) {
    if (Status c = create_mgr(com); !c.ok()) return c;
    return call(com.activate_profile(kLangIdZhCn, ids.clsid, ids.profile), "ActivateProfile");
  });
  return finish(s, console, "[activate-mgr]", "[activate-mgr] OK (TIPC ActivateProfile 调通)", 24);
}

int run_enum_profiles(TsfCom& com, const ConsoleOut& console) {
  std::vector<ProfileRecord> records;
  const Status s = with_com(com, [&] {
    if (Status c = create_mgr(com); !c.ok()) return c;
    bool got = false;
    const std::uint32_t hr = com.enum_profiles(kLangIdZhCn, &got);
    // Unlike created, this reports the raw hr even when a success code came back without an
    // enumerator.
    if (hresult::failed(hr) || !got) return Status::failure("EnumProfiles hr=" + hr_hex(hr));
    return call(com.next_profiles(kEnumRoom, &records), "Next");
  });
  if (!s.ok()) {
    console.err("[enum-profiles] FAIL: " + s.error());
    return 25;
  }
  console.out("[enum-profiles] fetched=" + std::to_string(records.size()));
  // The count line comes first, then one line per fetched record, indexed from 0.
  for (std::size_t i = 0; i < records.size(); ++i) console.out(profile_line(i, records[i]));
  return 0;
}

std::string profile_line(std::size_t index, const ProfileRecord& r) {
  char lang[8], flags[16];
  // The language id is padded to four lower-case hex digits, so 0x7 prints as "0007". The flags
  // are printed in hex with no padding.
  std::snprintf(lang, sizeof lang, "%04x", static_cast<unsigned>(r.langid));
  std::snprintf(flags, sizeof flags, "%x", static_cast<unsigned>(r.flags));
  return "  [" + std::to_string(index) + "] type=" + std::to_string(r.profile_type) + " lang=0x" + lang +
         " clsid=" + guid_text(r.clsid) + " profile=" + guid_text(r.profile) + " catid=" + guid_text(r.catid) +
         " flags=0x" + flags;
}

}  // namespace tarnel
