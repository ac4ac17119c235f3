// The local HTTP service over Winsock: a listener thread, one thread per
// connection, and the foreground --open-api loop. It serves whichever host its
// caller hands in, so it knows nothing of the methods behind the routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel {

struct RpcHost;

// At most this many connections are served at once; more get 503.
inline constexpr int kMaxConnections = 32;

// Binds the loopback address and port and serves `host` on a thread of its
// own; returns at once. Success without a start when a listener already runs.
// The host is kept until stop_open_api has seen every thread end.
Status start_open_api_with_host(const std::string& bind, std::uint16_t port, const RpcHost& host);

// How long the end of the process waits for the service's threads.
inline constexpr std::chrono::milliseconds kServiceStopWait{2000};

// Asks a running service to stop and waits, at most bound in all, for its
// listener thread and every connection thread to end: true when they have
// (or none ran), false when some still run.
bool stop_open_api(std::chrono::milliseconds bound = kServiceStopWait);

// --open-api: serves `host` on 127.0.0.1:port on the calling thread until
// Ctrl-C; returns the exit code (0, or 40 when the socket cannot be set up)
// once the connections still being served have ended (waiting at most
// kServiceStopWait).
int run_open_api_foreground(std::uint16_t port, const RpcHost& host);

// Whether a service accepts connections on 127.0.0.1:port (another process's
// listener, as the daemon's): a connection opened and closed at once, waiting
// at most `wait` for it.
bool open_api_answers(std::uint16_t port, std::chrono::milliseconds wait);

// Progress lines of the service ("[open_api] listening on ..."): standard
// output, or standard error while standard output carries JSON-RPC replies.
void send_open_api_progress_to_stderr();
void open_api_progress_line(std::string_view text);

}  // namespace tarnel
