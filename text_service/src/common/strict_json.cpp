/*
 * Parses JSON through nlohmann's SAX interface with its own handler, which builds the document
 * itself so it can reject, as they arrive, nesting past max_depth and a repeated top-level record
 * field. StrictBuilder keeps a stack of pointers to the open containers, and each value goes into
 * the top one: appended to an array, or stored under the last key of an object. parse_strict_json
 * checks for a byte-order mark before parsing and for NUL bytes after it, and turns every fault
 * into a Result message instead of an exception.
 */
#include "common/strict_json.h"

#include <algorithm>
#include <set>
#include <vector>

namespace tarnel {
namespace {

using json = nlohmann::json;

// Builds the document while watching the depth and the record's members.
class StrictBuilder {
 public:
  explicit StrictBuilder(const StrictJsonRules& rules) : rules_(rules) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    // Only keys of the outermost object (stack size 1) named in record_fields are tracked, and a
    // second one stops the parse. Any other repeated key simply overwrites the earlier value in
    // place.
    if (stack_.size() == 1 && is_record_field(k) && !seen_.insert(k).second)
      return fail("duplicate field `" + k + "`");
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // Only the first fault is kept, and its byte position is appended, for example "... (byte 5)".
    if (error_.empty()) error_ = std::string(strip_prefix(ex.what())) + " (byte " + std::to_string(position) + ")";
    return false;
  }

  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  static std::string_view strip_prefix(std::string_view what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> after the last ": "
    const auto colon = what.find(": ");
    // Cuts at the first ": ", so any later colon-and-space inside the parser's message stays in
    // the text.
    return colon == std::string_view::npos ? what : what.substr(colon + 2);
  }
  bool is_record_field(const std::string& k) const {
    return std::any_of(rules_.record_fields.begin(), rules_.record_fields.end(),
                       [&](std::string_view f) { return f == k; });
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  // Returns where the value now lives so that open() can push it: the new last array element, the
  // object member under key_, or the root when nothing is open. The pointer stays valid while its
  // container is open, because the parent gains no element until that container closes.
  json* place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& container) {
    // With the default 128, a container is refused when 127 are already open, so the 128th nested
    // level is the fault.
    if (static_cast<int>(stack_.size()) + 1 >= rules_.max_depth) return fail("recursion limit exceeded");
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    // The parser reports an end only after its matching start, so the stack is not empty here.
    stack_.pop_back();
    return true;
  }

  const StrictJsonRules& rules_;
  json root_;
  std::vector<json*> stack_;
  std::string key_;
  std::set<std::string> seen_;
  std::string error_;
};

}  // namespace

Result<json> parse_strict_json(std::string_view text, const StrictJsonRules& rules) {
  // The library would skip a byte-order mark; our documents have none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Result<json>::failure("expected value, found a byte-order mark (byte 0)");
  StrictBuilder builder(rules);
  // strict=true demands that only blanks follow the single value, and ignore_comments=false makes
  // comments a syntax fault.
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  // A false result comes either from the parser's error or from a handler callback, and both set a
  // message; without one, a generic text is returned.
  if (!ok) return Result<json>::failure(builder.error().empty() ? "invalid JSON" : builder.error());
  // The library takes a NUL byte for the end of the text: what follows it went unread.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return Result<json>::failure("unexpected NUL byte; expected end of input (byte " + std::to_string(nul) + ")");
  return Result<json>::success(builder.take());
}

std::string compact_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tarnel
