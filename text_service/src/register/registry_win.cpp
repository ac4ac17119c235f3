/*
 * Implements Registry over the Win32 registry API, with each RegKey carrying an HKEY's bits
 * unchanged. The user hive is found by asking terminal services for the user name of a session
 * (the console session by default), turning that name into a string SID and opening that subkey of
 * HKEY_USERS; when any step fails it falls back to RegOpenCurrentUser. Names and texts cross as
 * UTF-8 and are widened on each call. windows_registry shares one console-session instance across
 * the process, session_registry builds a separate one per session, and windows_registration_host
 * bundles the shared instance with TSF profile registration and standard-error output.
 */
#include "register/registry_win.h"

#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>

#include "common/text_format.h"
#include "common/wide_win.h"
#include "register/tsf_profile_win.h"

namespace tarnel {
namespace {

// RegKey is a uintptr_t, wide enough for a handle, so the predefined HKEY_LOCAL_MACHINE
// round-trips through these casts too.
HKEY to_hkey(RegKey k) { return reinterpret_cast<HKEY>(k); }
RegKey from_hkey(HKEY k) { return reinterpret_cast<RegKey>(k); }

// The account name of a session's user (the console session's when none is
// given); none when nobody is attached.
std::optional<std::wstring> session_user_name(std::optional<DWORD> which) {
  const DWORD session = which ? *which : WTSGetActiveConsoleSessionId();
  // WTSGetActiveConsoleSessionId returns 0xFFFFFFFF when no session is attached to the console.
  if (session == 0xFFFFFFFF) return std::nullopt;
  LPWSTR buf = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &buf, &bytes) || !buf)
    return std::nullopt;
  // bytes counts bytes, the terminator included, so bytes / 2 is the count of wide characters; the
  // terminator is trimmed after the buffer is freed.
  std::wstring name(buf, bytes / 2);
  WTSFreeMemory(buf);
  while (!name.empty() && name.back() == L'\0') name.pop_back();
  // An empty name means the session has no logged-on user.
  if (name.empty()) return std::nullopt;
  return name;
}

// The string SID of an account on the local system.
std::optional<std::wstring> account_sid_text(const std::wstring& account) {
  // SECURITY_MAX_SID_SIZE fits any SID; a domain name longer than the 256-character buffer makes
  // the lookup fail, which gives none.
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  wchar_t domain[256];
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sid_size, domain, &domain_size, &use))
    return std::nullopt;
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text) || !text) return std::nullopt;
  std::wstring out(text);
  LocalFree(text);
  return out;
}

class WindowsRegistry final : public Registry {
 public:
  explicit WindowsRegistry(std::optional<DWORD> session = std::nullopt) : session_(session) {}
  KeyOrError open_user_hive(std::uint32_t access) override {
    // Falls back to the calling user's hive when the session has no user, the name has no SID, or
    // HKEY_USERS\\<sid> cannot be opened; only RegOpenCurrentUser's error is ever returned.
    if (auto name = session_user_name(session_)) {
      if (auto sid = account_sid_text(*name)) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_USERS, sid->c_str(), 0, access, &key) == ERROR_SUCCESS) return {from_hkey(key), 0};
      }
    }
    HKEY key = nullptr;
    const LSTATUS rc = RegOpenCurrentUser(access, &key);
    if (rc != ERROR_SUCCESS) return {0, static_cast<std::uint32_t>(rc)};
    return {from_hkey(key), 0};
  }
  RegKey machine_root() override { return from_hkey(HKEY_LOCAL_MACHINE); }
  KeyOrError create_key(RegKey parent, const std::string& path) override {
    HKEY key = nullptr;
    const LSTATUS rc = RegCreateKeyExW(to_hkey(parent), to_wide(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                       &key, nullptr);
    if (rc != ERROR_SUCCESS) return {0, static_cast<std::uint32_t>(rc)};
    return {from_hkey(key), 0};
  }
  KeyOrError open_key(RegKey parent, const std::string& path, std::uint32_t access) override {
    HKEY key = nullptr;
    const LSTATUS rc = RegOpenKeyExW(to_hkey(parent), to_wide(path).c_str(), 0, access, &key);
    if (rc != ERROR_SUCCESS) return {0, static_cast<std::uint32_t>(rc)};
    return {from_hkey(key), 0};
  }
  std::uint32_t set_string(RegKey key, const std::string& name, const std::string& value) override {
    const std::wstring w = to_wide(value);
    const std::wstring n = to_wide(name);
    // An empty name passes nullptr so the default value is written; the size counts the
    // terminating NUL in bytes, so "ab" stores 6 bytes.
    return RegSetValueExW(to_hkey(key), name.empty() ? nullptr : n.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(w.c_str()), static_cast<DWORD>((w.size() + 1) * 2));
  }
  std::uint32_t set_dword(RegKey key, const std::string& name, std::uint32_t value) override {
    const std::wstring n = to_wide(name);
    const DWORD v = value;
    return RegSetValueExW(to_hkey(key), name.empty() ? nullptr : n.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  std::uint32_t delete_value(RegKey key, const std::string& name) override {
    return RegDeleteValueW(to_hkey(key), to_wide(name).c_str());
  }
  std::uint32_t delete_tree(RegKey root, const std::string& path) override {
    return RegDeleteTreeW(to_hkey(root), to_wide(path).c_str());
  }
  std::uint32_t query_value(RegKey key, const std::string& name, std::uint32_t* type,
                            std::vector<std::uint8_t>* data) override {
    const std::wstring n = to_wide(name);
    DWORD t = 0, size = 0;
    // With no buffer, this first query only reports the value's type and size.
    LSTATUS rc = RegQueryValueExW(to_hkey(key), n.c_str(), nullptr, &t, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    // Zero-filled, one extra unit, so a stored text without its NUL still ends.
    data->assign(size + 2, 0);
    // The second query gets size as its capacity; if the value grew between the two queries it
    // fails and that code is returned as is.
    DWORD read = size;
    rc = RegQueryValueExW(to_hkey(key), n.c_str(), nullptr, &t, data->data(), &read);
    if (rc != ERROR_SUCCESS) return rc;
    data->resize(read);
    *type = t;
    return ERROR_SUCCESS;
  }
  void close_key(RegKey key) override { RegCloseKey(to_hkey(key)); }

 private:
  std::optional<DWORD> session_;  // none: the console session
};

}  // namespace

Registry& windows_registry() {
  // A function-local static: built on first use and shared by every caller in the process, always
  // reading the console session's user hive.
  static WindowsRegistry reg;
  return reg;
}

std::unique_ptr<Registry> session_registry(std::uint32_t session) {
  // Each call builds a new instance owned by the caller; the session only changes which user hive
  // open_user_hive finds.
  return std::make_unique<WindowsRegistry>(session);
}

RegistrationHost windows_registration_host() {
  return RegistrationHost{windows_registry(), register_tsf_profile,
                          [](const std::string& line) { write_stderr_line(line); }};
}

}  // namespace tarnel
