/*
 * Turns the registration code's needs into calls on the Registry interface and reports each
 * failing call as a Status whose text names the Win32 call and its code through failed_call.
 * write_reg_entry splits an entry's path into key and value name, creates the key and writes a
 * text or a number; the set and delete helpers act on a key the caller already holds. The readers
 * open a hive or the machine key, wrap each opened key in a KeyHandle so it closes on every
 * return, and share read_string_value, which accepts only non-empty REG_SZ data decoded by
 * stored_text. parse_guid and trim_trailing_separators work on text alone.
 */
#include "register/registry_ops.h"

#include <cctype>

#include "common/text_format.h"
#include "common/utf8.h"

namespace tarnel {

std::string failed_call(std::string_view call, std::uint32_t code) {
  return std::string(call) + " 失败: " + win32_error_text(code);
}

Status write_reg_entry(Registry& reg, RegKey root, const RegEntry& entry) {
  // Splits at the last backslash: "A\\B\\Name" gives key "A\\B" and value "Name"; a path with no
  // backslash names a value directly under root, with an empty key path.
  const auto split = entry.path.rfind('\\');
  const std::string key_path = split == std::string::npos ? std::string() : entry.path.substr(0, split);
  const std::string name_in_path = split == std::string::npos ? entry.path : entry.path.substr(split + 1);
  // "(Default)" becomes the empty name, which set_string and set_dword take as the key's default
  // value; error texts still show the name as written.
  const std::string name = name_in_path == "(Default)" ? std::string() : name_in_path;

  const KeyOrError k = reg.create_key(root, key_path);
  if (!k.ok()) return Status::failure(failed_call("RegCreateKeyExW(" + key_path + ")", k.error));
  // Closes the created key on both the error return and the success return below.
  KeyHandle key(reg, k.key);
  // A text is written as REG_SZ and a number as REG_DWORD; the variant holds exactly one of them.
  const std::uint32_t rc = std::holds_alternative<std::string>(entry.value)
                               ? reg.set_string(key.get(), name, std::get<std::string>(entry.value))
                               : reg.set_dword(key.get(), name, std::get<std::uint32_t>(entry.value));
  if (rc != reg::kOk)
    return Status::failure(failed_call("RegSetValueExW(" + key_path + "\\" + name_in_path + ")", rc));
  return Status::success();
}

Status set_reg_value(Registry& reg, RegKey key, const std::string& name, const std::string& text) {
  const std::uint32_t rc = reg.set_string(key, name, text);
  if (rc != reg::kOk) return Status::failure(failed_call("RegSetValueExW(" + name + "=" + text + ")", rc));
  return Status::success();
}

Status set_reg_dword(Registry& reg, RegKey key, const std::string& name, std::uint32_t value) {
  const std::uint32_t rc = reg.set_dword(key, name, value);
  if (rc != reg::kOk)
    return Status::failure(failed_call("RegSetValueExW(" + name + "=" + std::to_string(value) + ")", rc));
  return Status::success();
}

Status delete_reg_value(Registry& reg, RegKey key, const std::string& name) {
  const std::uint32_t rc = reg.delete_value(key, name);
  // kFileNotFound means the value was already absent, so the deletion counts as done and a
  // repeated unregistration still succeeds.
  if (rc != reg::kOk && rc != reg::kFileNotFound)
    return Status::failure(failed_call("RegDeleteValueW(" + name + ")", rc));
  return Status::success();
}

namespace {

// Steps 3-5 of the readers: a non-empty REG_SZ text, trailing NULs removed.
std::optional<std::string> read_string_value(Registry& reg, RegKey key, const std::string& name) {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  // Any query error, an absent value included, gives none rather than a failure.
  if (reg.query_value(key, name, &type, &data) != reg::kOk) return std::nullopt;
  // Only REG_SZ is accepted; a DWORD or expandable string counts as absent.
  if (type != reg::kTypeSz || data.empty()) return std::nullopt;
  std::string text = stored_text(data);
  // A value holding only NULs decodes to an empty text and is treated as absent.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string stored_text(const std::vector<std::uint8_t>& data) {
  // Pairs bytes as little-endian units: 0x41 0x00 0x42 0x00 gives u"AB"; an odd last byte is
  // dropped by the division.
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  // A stored terminator decodes to '\0' characters, which are stripped so the text matches what
  // set_string was given.
  std::string text = utf16_to_utf8(units);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::string> read_user_string(Registry& reg, const std::string& key_path,
                                            const std::string& value_name) {
  const KeyOrError hive = reg.open_user_hive(reg::kKeyRead);
  if (!hive.ok()) return std::nullopt;
  // The hive and the key each get a KeyHandle; reverse declaration order closes the key first,
  // then the hive.
  KeyHandle hive_handle(reg, hive.key);
  const KeyOrError k = reg.open_key(hive.key, key_path, reg::kKeyRead);
  if (!k.ok()) return std::nullopt;
  KeyHandle key(reg, k.key);
  return read_string_value(reg, key.get(), value_name);
}

std::optional<std::string> read_legacy_string(Registry& reg, const std::string& value_name) {
  // The machine root is a predefined key and is not closed; only the opened subkey gets a
  // KeyHandle.
  const KeyOrError k = reg.open_key(reg.machine_root(), "SOFTWARE\\MorvelIME", reg::kKeyRead);
  if (!k.ok()) return std::nullopt;
  KeyHandle key(reg, k.key);
  return read_string_value(reg, key.get(), value_name);
}

// Keeps only hex digits after trimming whitespace and braces, so hyphenated, braced and bare forms
// all parse; any count other than 32 is an error quoting both the input and the digits kept.
Result<Guid> parse_guid(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  while (!t.empty() && t.front() == '{') t.remove_prefix(1);
  while (!t.empty() && t.back() == '{') t.remove_suffix(1);
  while (!t.empty() && t.front() == '}') t.remove_prefix(1);
  while (!t.empty() && t.back() == '}') t.remove_suffix(1);
  std::string digits;
  for (char c : t)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  if (digits.size() != 32) {
    return Result<Guid>::failure("GUID 长度错: " + std::string(text) + " → " + digits + "(" +
                                 std::to_string(digits.size()) + " chars)");
  }
  std::uint8_t bytes[16];
  // Reads the 32 digits as 16 bytes in text order: "0123..." gives bytes 0x01, 0x23 and so on.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  Guid g;
  // data1 takes the first four bytes in the order written: 01 23 45 67 gives 0x01234567; data2 and
  // data3 take two bytes each, data4 the last eight unchanged.
  g.data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return Result<Guid>::success(g);
}

// Strips backslashes and slashes alike: "C:\\dir\\/" becomes "C:\\dir", and a path of separators
// only becomes empty.
std::string trim_trailing_separators(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace tarnel
