// The JSON-RPC methods wired to the registry, the engine bridge, open_api.json
// and the HTTP service of this process.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "ipc/rpc_handler.h"

namespace tarnel {

// For requests read from standard input (the calling user's own child).
const RpcHost& stdio_rpc_host();
// For requests of the HTTP service (any local process).
const RpcHost& http_rpc_host();

// Starts the HTTP service on a thread of its own, serving the methods of
// http_rpc_host(); returns at once (see start_open_api_with_host).
Status start_open_api(const std::string& bind, std::uint16_t port);

}  // namespace tarnel
