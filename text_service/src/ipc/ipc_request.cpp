/*
 * Turns a JSON-RPC request text into an IpcRequest and writes the reply envelopes. After
 * parse_strict_json, it accepts either an object with a method and optional params and id, or an
 * array of exactly three elements in that order; any other JSON type is refused. Error texts name
 * the type that was found. Replies are assembled by hand as the result or error key followed by
 * id, so the key order is fixed.
 */
#include "ipc/ipc_request.h"

#include "common/strict_json.h"

namespace tarnel {
namespace {

using json = nlohmann::json;

// Describes a value for error texts: booleans and numbers show their dump, strings their quoted
// compact JSON, arrays and objects only a word; e.g. 42 gives "number 42".
std::string type_word(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::string: return "string " + compact_json(v);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    // Integer, unsigned and floating values all end up here.
    default: return "number " + v.dump();
  }
}

Result<IpcRequest> with_method(const json& method, json params, json id) {
  if (!method.is_string())
    return Result<IpcRequest>::failure("invalid type: " + type_word(method) + ", expected a string for `method`");
  // Only the method's type is checked; params and id are moved in unchanged, whatever their type.
  return Result<IpcRequest>::success(IpcRequest{method.get<std::string>(), std::move(params), std::move(id)});
}

// Writes the reply; nlohmann reports a failure by throwing, which stops here.
std::string envelope(const char* first_key, const json& first, const json& id) {
  try {
    return std::string("{\"") + first_key + "\":" + compact_json(first) + ",\"id\":" + compact_json(id) + "}";
  } catch (...) {
    // An exception from serializing either part replaces the whole reply with the fixed
    // kSerializeFailedReply text, so the caller always gets a reply.
    return std::string(kSerializeFailedReply);
  }
}

}  // namespace

Result<IpcRequest> parse_ipc_request(std::string_view text) {
  auto doc = parse_strict_json(text, {.record_fields = {"method", "params", "id"}});
  if (!doc.ok()) return Result<IpcRequest>::failure(doc.error());
  json& v = doc.value();
  if (v.is_object()) {
    const auto m = v.find("method");
    if (m == v.end()) return Result<IpcRequest>::failure("missing field `method`");
    const auto p = v.find("params");
    const auto i = v.find("id");
    // A missing params or id becomes JSON null, so an explicit null and an absent key give the
    // same request.
    return with_method(*m, p == v.end() ? json() : std::move(*p), i == v.end() ? json() : std::move(*i));
  }
  if (v.is_array()) {
    // Example: ["status", {}] is refused with "invalid length 2, ...".
    if (v.size() < 3)
      return Result<IpcRequest>::failure("invalid length " + std::to_string(v.size()) +
                                         ", expected struct IpcRequest with 3 elements (method, params, id)");
    if (v.size() > 3) return Result<IpcRequest>::failure("trailing characters after the 3 elements of IpcRequest");
    return with_method(v[0], std::move(v[1]), std::move(v[2]));
  }
  return Result<IpcRequest>::failure("invalid type: " + type_word(v) + ", expected struct IpcRequest");
}

std::string rpc_result(const json& id, const json& result) { return envelope("result", result, id); }

std::string rpc_error(const json& id, int code, const std::string& message) {
  return envelope("error", json{{"code", code}, {"message", message}}, id);
}

}  // namespace tarnel
