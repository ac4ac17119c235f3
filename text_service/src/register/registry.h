// The registry as the registration code sees it: a small set of calls shaped
// like the Win32 ones, so the registration runs against the real registry on
// Windows and against an in-memory one in native tests. Codes are Win32 status
// codes (0 = success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

using RegKey = std::uintptr_t;  // opaque key handle; 0 = none

namespace reg {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kMoreData = 234;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kTypeSz = 1;
inline constexpr std::uint32_t kTypeExpandSz = 2;
inline constexpr std::uint32_t kTypeDword = 4;
}  // namespace reg

struct KeyOrError {
  RegKey key = 0;
  std::uint32_t error = 0;
  bool ok() const { return error == reg::kOk; }
};

class Registry {
 public:
  virtual ~Registry() = default;

  // The console user's hive, else the calling user's (caller closes it).
  virtual KeyOrError open_user_hive(std::uint32_t access) = 0;
  // HKEY_LOCAL_MACHINE; a predefined key that is never closed.
  virtual RegKey machine_root() = 0;
  // Creates or opens path under parent with KEY_WRITE.
  virtual KeyOrError create_key(RegKey parent, const std::string& path) = 0;
  virtual KeyOrError open_key(RegKey parent, const std::string& path, std::uint32_t access) = 0;
  // An empty name selects the key's default value.
  virtual std::uint32_t set_string(RegKey key, const std::string& name, const std::string& value) = 0;
  virtual std::uint32_t set_dword(RegKey key, const std::string& name, std::uint32_t value) = 0;
  virtual std::uint32_t delete_value(RegKey key, const std::string& name) = 0;
  virtual std::uint32_t delete_tree(RegKey root, const std::string& path) = 0;
  // The value's type and raw bytes (REG_SZ: UTF-16LE units, as stored).
  virtual std::uint32_t query_value(RegKey key, const std::string& name, std::uint32_t* type,
                                    std::vector<std::uint8_t>* data) = 0;
  virtual void close_key(RegKey key) = 0;
};

// Closes a key it owns when it goes out of scope.
class KeyHandle {
 public:
  KeyHandle(Registry& r, RegKey k) : reg_(&r), key_(k) {}
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() { close(); }
  RegKey get() const { return key_; }
  void close() {
    if (key_) reg_->close_key(key_);
    key_ = 0;
  }

 private:
  Registry* reg_;
  RegKey key_;
};

}  // namespace tarnel
