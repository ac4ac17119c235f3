// The routes of the local Open API: POST /rpc, GET / /health /status, OPTIONS, 404.
#pragma once

#include <string_view>

#include "ipc/rpc_handler.h"
#include "open_api/http_request.h"

namespace tarnel {

// One response for the method (compared upper-cased), the path (exact) and
// the body; never fails. JSON-RPC calls go to handle_ipc_request with host.
HttpResponse route_http_request(std::string_view method, std::string_view path, std::string_view body,
                                const RpcHost& host);

}  // namespace tarnel
