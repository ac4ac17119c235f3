// What the daemon does and prints for each console-session change.
#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

enum class SessionAction { None, Register, Unregister };

struct SessionEvent {
  std::string line;  // the "[daemon] ..." line printed first
  SessionAction action = SessionAction::None;
};

// wparam of WM_WTSSESSION_CHANGE and the session id of its lparam.
SessionEvent describe_session_event(std::uint64_t event, std::uint32_t session);

}  // namespace tarnel
