/*
 * Holds the process's one OpenApiState, made at the first call. The port is written and read under
 * port_mutex, while listening is stored atomically before that lock is taken.
 */
#include "open_api/open_api_state.h"

namespace tarnel {

OpenApiState& open_api_state() {
  static OpenApiState state;
  return state;
}

void set_open_api_state(OpenApiState& state, bool listening, std::optional<std::uint16_t> port) {
  state.listening.store(listening);
  std::lock_guard lock(state.port_mutex);
  state.active_port = port;
}

std::optional<std::uint16_t> read_active_port(OpenApiState& state) {
  std::lock_guard lock(state.port_mutex);
  return state.active_port;
}

}  // namespace tarnel
