// Registry operations shared by registration, unregistration and the service
// program: entries, single values, readers, GUID texts, library paths.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "register/registry.h"

namespace tarnel {

// A text (REG_SZ) or a number (REG_DWORD).
using RegValue = std::variant<std::string, std::uint32_t>;

// path: key path, a backslash, the value name ("(Default)" = the default value).
struct RegEntry {
  std::string path;
  RegValue value;
};

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  bool operator==(const Guid&) const = default;
};

Status write_reg_entry(Registry& reg, RegKey root, const RegEntry& entry);
Status set_reg_value(Registry& reg, RegKey key, const std::string& name, const std::string& text);
Status set_reg_dword(Registry& reg, RegKey key, const std::string& name, std::uint32_t value);
// A value that does not exist counts as deleted.
Status delete_reg_value(Registry& reg, RegKey key, const std::string& name);

// A non-empty REG_SZ value from the console user's hive; none on any failure.
std::optional<std::string> read_user_string(Registry& reg, const std::string& key_path,
                                            const std::string& value_name);
// A non-empty REG_SZ value of the older installation's machine key SOFTWARE\MorvelIME.
std::optional<std::string> read_legacy_string(Registry& reg, const std::string& value_name);

// A stored text value (UTF-16LE bytes) as UTF-8, trailing NULs removed.
std::string stored_text(const std::vector<std::uint8_t>& data);

Result<Guid> parse_guid(std::string_view text);

// Removes every trailing '\' and '/'.
std::string trim_trailing_separators(std::string_view path);

// "RegCreateKeyExW(...) 失败: WIN32_ERROR(n)" and friends.
std::string failed_call(std::string_view call, std::uint32_t code);

}  // namespace tarnel
