// Registration and unregistration of the text service as a TSF text input
// processor for Simplified Chinese (0x0804).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "register/registry.h"
#include "register/registry_ops.h"

namespace tarnel {

inline constexpr std::string_view kClsidText = "{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}";
inline constexpr std::string_view kProfileText = "{7C3A9E21-4B5D-4F8A-9C2E-6D1B8A4F3E05}";
inline constexpr std::string_view kDisplayName = "Tarnel 岚舟拼音";
inline constexpr std::string_view kZeroGuidText = "{00000000-0000-0000-0000-000000000000}";
inline constexpr std::array<std::string_view, 1> kOldProfileGuids = {"{12345678-1234-1234-1234-123456789ABC}"};
inline constexpr std::array<std::string_view, 3> kImplementedCategories = {
    "{36C679D9-696D-4A1B-9D8B-313E62CD3C30}", "{2E4B07D4-B8F4-4D8C-8C50-C25BF6E5A4B8}",
    "{13A016DF-560B-46CD-947A-4C3AF1E0E35D}"};
inline constexpr std::array<std::string_view, 9> kTipCategories = {
    "{046B8C80-1647-40F7-9B21-B93B81AABC1B}", "{13A016DF-560B-46CD-947A-4C3AF1E0E35D}",
    "{25504FB4-7BAB-4BC1-9C69-CF81890F0EF5}", "{34745C63-B2F0-4784-8B67-5E12C8701A31}",
    "{364215D9-75BC-11D7-A6EF-00065B84435C}", "{364215DA-75BC-11D7-A6EF-00065B84435C}",
    "{49D2F9CE-1F5E-11D7-A6D3-00065B84435C}", "{49D2F9CF-1F5E-11D7-A6D3-00065B84435C}",
    "{CCF05DD7-4A87-11D7-A6E2-00065B84435C}"};

// Registry paths relative to a hive root.
std::string tip_key_path();      // SOFTWARE\Microsoft\CTF\TIP\{CLSID}
std::string clsid_key_path();    // SOFTWARE\Classes\CLSID\{CLSID}
// The language profile: TIP key \LanguageProfile\0x00000804\{profile}
std::string language_profile_key_path();
std::string assemblies_key_path();  // SOFTWARE\Microsoft\CTF\Assemblies\0x00000804\{keyboard category}

// What the registration needs besides the registry.
struct RegistrationHost {
  Registry& reg;
  // Registers and enables the language profile through TSF; an error text on failure.
  std::function<Status(const Guid& clsid, const Guid& profile, const std::string& dll_path)> register_profile;
  // One diagnostic line (standard error in the programs).
  std::function<void(const std::string&)> log;
};

// The 11 per-user values, in order.
std::vector<RegEntry> write_tip_keys(std::string_view library_path);
// The 21 per-user key-only paths, in order.
std::vector<std::string> write_category_keys();

// The failure text of a registration refused because the class id is already
// registered to another library begins with this.
inline constexpr std::string_view kForeignClassError = "class registered to another DLL, nothing written";

// Whether a registered InprocServer32 value names this program's library: the
// library path itself, or a file named tarnel_ime_tsf.dll (this program from
// another folder). Case, quotes and the kind of slash do not matter.
bool names_own_library(std::string_view registered, std::string_view library_path);

// Each key under which the class id is registered to another library (per
// user, then machine-wide) with the library it names: "HKLM\...\InprocServer32
// names C:\...\other.dll", two joined by "; ". None when no other program holds
// the class id. library_path is this program's library (see names_own_library).
std::optional<std::string> foreign_class_keys(Registry& reg, std::string_view library_path);

// Writes the whole registration for the library path; the number of per-user
// entries written (32), or the error of the required per-user step. When the
// class id is registered (per user or machine-wide) to another library,
// nothing is written and the error, beginning with kForeignClassError, names
// each key and the library it names.
Result<std::uint32_t> do_register(RegistrationHost& host, std::string_view library_path);

// What unregistration left in place because it belongs to another library:
// one text per key, naming the key and that library.
struct Unregistration {
  std::vector<std::string> kept;
};

// Hands the keyboard-layout key back to its previous owner and removes the
// keys of this program (library_path: the library being unregistered). Keys
// under the class id whose class names another library stay, each with a
// "[unregister] left ..." line.
Result<Unregistration> do_unregister(RegistrationHost& host, std::string_view library_path);

Status restore_assemblies_owner(RegistrationHost& host, const std::string& default_clsid,
                                const std::string& profile);
void clean_stale_assemblies_keys(RegistrationHost& host);

}  // namespace tarnel
