// An in-memory registry for the registration tests: one machine hive, the
// console user's hive and the calling user's hive, case-insensitive key and
// value names, a switch for administrator rights, injected failures, and a
// count of open handles.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "register/registry.h"

namespace tarnel::testing {

// Orders names byte by byte after tolower, so "Software" and "SOFTWARE" are equivalent and share
// one map entry, which keeps the spelling inserted first.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
      return std::tolower(x) < std::tolower(y);
    });
  }
};

// A value's type code and its raw bytes. set_string and set_dword fill data low byte first, and
// string_at and dword_at read it back the same way.
struct StoredValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// A key. Subkeys own their nodes through unique_ptr, so erasing a child in delete_tree frees its
// whole subtree. Both maps ignore case through NoCaseLess.
struct Node {
  std::map<std::string, std::unique_ptr<Node>, NoCaseLess> children;
  std::map<std::string, StoredValue, NoCaseLess> values;
};

class MemoryRegistry : public Registry {
 public:
  enum class Hive { Machine, Console, Current };

  bool console_user_present = true;  // else open_user_hive falls back to the caller's hive
  bool machine_writable = true;      // administrator rights
  std::optional<std::uint32_t> user_hive_error;  // open_user_hive fails with this code
  // A plain std::set compares case-sensitively, unlike key lookup, so entries must match the
  // joined path exactly as the caller spelled it.
  std::set<std::string> fail_create;  // full paths (machine ones as "HKLM\\...") refused with 5
  std::set<std::string> fail_set;     // "key path\\value name" of values refused with 5

  Node& root(Hive h) { return h == Hive::Machine ? machine_ : h == Hive::Console ? console_ : current_; }

  // The argument is ignored. An injected error comes back with key 0. Otherwise the result is a
  // fresh handle with an empty path and no machine flag, so machine rights never apply to user
  // hives.
  KeyOrError open_user_hive(std::uint32_t) override {
    if (user_hive_error) return {0, *user_hive_error};
    return {add_handle(console_user_present ? &console_ : &current_, "", false), reg::kOk};
  }
  // The machine root is the fixed id 1 and is never stored in handles_, so it needs no close and
  // open_handles does not count it.
  RegKey machine_root() override { return kMachineRoot; }

  KeyOrError create_key(RegKey parent, const std::string& path) override {
    Handle h = resolve(parent);
    const std::string full = join(h.path, path);
    // The rights check and the injected failure both come before any node is made, so a refused
    // call leaves the tree unchanged. Example: a handle at "Software" and the path "Tarnel\\IME"
    // give "Software\\Tarnel\\IME", which is looked up in fail_create as
    // "HKLM\\Software\\Tarnel\\IME" on the machine hive.
    if (h.machine && !machine_writable) return {0, reg::kAccessDenied};
    if (fail_create.count(h.machine ? "HKLM\\" + full : full)) return {0, reg::kAccessDenied};
    Node* n = h.node;
    // Existing subkeys are reused and missing ones are made, so creating a key that already exists
    // succeeds. An empty path returns a new handle on the parent's node.
    for (const std::string& part : split(path)) {
      auto& child = n->children[part];
      if (!child) child = std::make_unique<Node>();
      n = child.get();
    }
    return {add_handle(n, full, h.machine), reg::kOk};
  }
  KeyOrError open_key(RegKey parent, const std::string& path, std::uint32_t access) override {
    Handle h = resolve(parent);
    Node* n = find(h.node, path);
    if (!n) return {0, reg::kFileNotFound};
    // A missing key reports not found even without rights. Only a request for exactly
    // reg::kKeyWrite is refused on a read-only machine hive; other access values still open it.
    if (h.machine && !machine_writable && access == reg::kKeyWrite) return {0, reg::kAccessDenied};
    return {add_handle(n, join(h.path, path), h.machine), reg::kOk};
  }
  std::uint32_t set_string(RegKey key, const std::string& name, const std::string& value) override {
    // Stored as UTF-16 code units, low byte first, followed by a two-byte terminator: "A" becomes
    // 41 00 00 00.
    const std::u16string u = utf8_to_utf16(value);
    StoredValue v{reg::kTypeSz, {}};
    for (char16_t c : u) {
      v.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
      v.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    v.data.push_back(0);
    v.data.push_back(0);
    return store(key, name, std::move(v));
  }
  std::uint32_t set_dword(RegKey key, const std::string& name, std::uint32_t value) override {
    StoredValue v{reg::kTypeDword, {}};
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return store(key, name, std::move(v));
  }
  std::uint32_t delete_value(RegKey key, const std::string& name) override {
    Handle h = resolve(key);
    if (h.machine && !machine_writable) return reg::kAccessDenied;
    // erase returns how many entries it removed, 0 or 1 here, and that count picks ok or not
    // found. The name matches regardless of case.
    return h.node->values.erase(name) ? reg::kOk : reg::kFileNotFound;
  }
  std::uint32_t delete_tree(RegKey root_key, const std::string& path) override {
    Handle h = resolve(root_key);
    auto parts = split(path);
    // An empty path, or one made only of backslashes, names nothing to delete.
    if (parts.empty()) return reg::kFileNotFound;
    const std::string last = parts.back();
    parts.pop_back();
    Node* parent = h.node;
    for (const auto& p : parts) {
      auto it = parent->children.find(p);
      if (it == parent->children.end()) return reg::kFileNotFound;
      parent = it->second.get();
    }
    if (!parent->children.count(last)) return reg::kFileNotFound;
    // Existence is checked before rights, so a missing key gives not found even on a read-only
    // machine hive.
    if (h.machine && !machine_writable) return reg::kAccessDenied;
    parent->children.erase(last);
    return reg::kOk;
  }
  std::uint32_t query_value(RegKey key, const std::string& name, std::uint32_t* type,
                            std::vector<std::uint8_t>* data) override {
    // type and data must point to storage. Both are written only on success, and data receives a
    // copy of the stored bytes.
    Handle h = resolve(key);
    auto it = h.node->values.find(name);
    if (it == h.node->values.end()) return reg::kFileNotFound;
    *type = it->second.type;
    *data = it->second.data;
    return reg::kOk;
  }
  // Unknown ids, the machine root among them, are ignored.
  void close_key(RegKey key) override { handles_.erase(key); }

  // ---- inspection ----
  std::size_t open_handles() const { return handles_.size(); }
  // Reads the tree directly, with no handles and no rights checks.
  bool has_key(Hive hive, const std::string& path) { return find(&root(hive), path) != nullptr; }
  // A REG_SZ value as UTF-8 (name "" = default value).
  std::optional<std::string> string_at(Hive hive, const std::string& path, const std::string& name) {
    const StoredValue* v = value_at(hive, path, name);
    if (!v || v->type != reg::kTypeSz) return std::nullopt;
    std::u16string u;
    // Rebuilds code units from byte pairs and skips an odd last byte. Then every trailing zero
    // unit is stripped, which removes the terminator set_string wrote.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2) u.push_back(char16_t(v->data[i] | (v->data[i + 1] << 8)));
    while (!u.empty() && u.back() == 0) u.pop_back();
    return utf16_to_utf8(u);
  }
  std::optional<std::uint32_t> dword_at(Hive hive, const std::string& path, const std::string& name) {
    const StoredValue* v = value_at(hive, path, name);
    if (!v || v->type != reg::kTypeDword) return std::nullopt;
    // Expects at least four bytes, as set_dword writes. The top byte is widened before the shift
    // so that bit 31 does not overflow an int.
    return v->data[0] | (v->data[1] << 8) | (v->data[2] << 16) | (std::uint32_t(v->data[3]) << 24);
  }
  std::vector<std::string> value_names(Hive hive, const std::string& path) {
    std::vector<std::string> names;
    // Names come back in NoCaseLess order. A missing key gives an empty list.
    if (Node* n = find(&root(hive), path))
      for (const auto& [name, v] : n->values) names.push_back(name);
    return names;
  }
  // Puts a raw value in place (creating keys), for fixtures.
  void put(Hive hive, const std::string& path, const std::string& name, StoredValue v) {
    // Bypasses handles, rights and injected failures, and replaces any value with the same name.
    Node* n = &root(hive);
    for (const auto& part : split(path)) {
      auto& c = n->children[part];
      if (!c) c = std::make_unique<Node>();
      n = c.get();
    }
    n->values[name] = std::move(v);
  }
  void put_string(Hive hive, const std::string& path, const std::string& name, const std::string& text) {
    // Goes through create_key and set_string with machine rights granted for this call only, then
    // restores the switch. fail_create and fail_set still apply. Both handles it opens are closed
    // again, so open_handles is unchanged afterwards.
    bool saved = machine_writable;
    machine_writable = true;
    const RegKey root_key = hive == Hive::Machine ? kMachineRoot : add_handle(&root(hive), "", false);
    const KeyOrError k = create_key(root_key, path);
    set_string(k.key, name, text);
    close_key(k.key);
    if (root_key != kMachineRoot) close_key(root_key);
    machine_writable = saved;
  }

 private:
  // Lies outside the ids add_handle gives out, which start at 100.
  static constexpr RegKey kMachineRoot = 1;
  // What a RegKey id stands for: the node, its path from the hive root without any "HKLM\\"
  // prefix, and whether it belongs to the machine hive.
  struct Handle {
    Node* node;
    std::string path;
    bool machine;
  };

  // Splits on backslashes and drops empty segments. "\\a\\\\b\\" gives {"a", "b"} and "" gives no
  // parts, so find on "" returns the node it starts from.
  static std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
      if (c == '\\') {
        if (!cur.empty()) parts.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
  }
  // Joins with one backslash unless a side is empty. Segments are not normalised, so the result
  // keeps the caller's own spelling.
  static std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "\\" + b;
  }
  Node* find(Node* n, const std::string& path) {
    for (const auto& part : split(path)) {
      auto it = n->children.find(part);
      if (it == n->children.end()) return nullptr;
      n = it->second.get();
    }
    return n;
  }
  const StoredValue* value_at(Hive hive, const std::string& path, const std::string& name) {
    Node* n = find(&root(hive), path);
    if (!n) return nullptr;
    auto it = n->values.find(name);
    return it == n->values.end() ? nullptr : &it->second;
  }
  Handle resolve(RegKey key) {
    if (key == kMachineRoot) return {&machine_, "", true};
    // at throws std::out_of_range for an id that was never issued or is already closed.
    return handles_.at(key);
  }
  RegKey add_handle(Node* n, const std::string& path, bool machine) {
    // Ids only grow, so a closed id is never handed out again.
    const RegKey id = next_++;
    handles_[id] = {n, path, machine};
    return id;
  }
  std::uint32_t store(RegKey key, const std::string& name, StoredValue v) {
    Handle h = resolve(key);
    if (h.machine && !machine_writable) return reg::kAccessDenied;
    // fail_set entries are the handle's path and the value name joined by a backslash, with no
    // "HKLM\\" prefix even for machine keys. A user hive's root handle has an empty path, which
    // gives "\\name".
    if (fail_set.count(h.path + "\\" + name)) return reg::kAccessDenied;
    h.node->values[name] = std::move(v);
    return reg::kOk;
  }

  Node machine_, console_, current_;
  std::map<RegKey, Handle> handles_;
  RegKey next_ = 100;
};

}  // namespace tarnel::testing
