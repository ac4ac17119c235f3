// The JSON-RPC dialect of the service program: a request {method, params, id}
// (or the array [method, params, id]) and its one-line reply, with no version
// member in either direction.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tarnel {

struct IpcRequest {
  std::string method;
  nlohmann::json params;  // null when absent
  nlohmann::json id;      // null when absent
};

// The request, or the fault that makes it unreadable (for "parse error: ").
Result<IpcRequest> parse_ipc_request(std::string_view text);

// {"result":...,"id":...} and {"error":{"code":..,"message":..},"id":...}, compact;
// the fixed -32603 text if the reply cannot be written.
std::string rpc_result(const nlohmann::json& id, const nlohmann::json& result);
std::string rpc_error(const nlohmann::json& id, int code, const std::string& message);

inline constexpr std::string_view kSerializeFailedReply =
    R"({"error":{"code":-32603,"message":"internal serialize failed"}})";

}  // namespace tarnel
