// The JSON-RPC methods wired to the registry, the engine bridge, open_api.json
// and the HTTP service of this process.
#pragma once

#include "ipc/rpc_handler.h"

namespace tarnel {

// For requests read from standard input (the calling user's own child).
const RpcHost& stdio_rpc_host();
// For requests of the HTTP service (any local process).
const RpcHost& http_rpc_host();

}  // namespace tarnel
