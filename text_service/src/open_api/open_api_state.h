// The process's record of its local HTTP service and the process-wide stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace tarnel {

// Set by the console control handlers and by WM_CLOSE of the daemon window;
// never cleared. The daemon's loops, the HTTP listener and the foreground
// --open-api loop end when they see it.
inline std::atomic<bool> SHUTDOWN_REQUESTED{false};

struct OpenApiState {
  std::atomic<bool> listening{false};  // a listener is running
  std::atomic<bool> stop{false};       // asks the listener to end
  std::mutex port_mutex;               // guards active_port only
  std::optional<std::uint16_t> active_port;
};

// The one record of the process.
OpenApiState& open_api_state();

// Stores listening, then the port under the mutex.
void set_open_api_state(OpenApiState& state, bool listening, std::optional<std::uint16_t> port);
std::optional<std::uint16_t> read_active_port(OpenApiState& state);

}  // namespace tarnel
