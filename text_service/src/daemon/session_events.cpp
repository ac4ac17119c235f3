/*
 * Turns the wparam of a session-change message into the line the daemon prints and the action it
 * takes. Only event 1 asks for registering and only event 2 for unregistering; every other event
 * just prints.
 */
#include "daemon/session_events.h"

namespace tarnel {

SessionEvent describe_session_event(std::uint64_t event, std::uint32_t session) {
  const std::string id = std::to_string(session);
  switch (event) {
    case 1: return {"[daemon] WTS_CONSOLE_CONNECT (session=" + id + ") → auto register", SessionAction::Register};
    case 2: return {"[daemon] WTS_CONSOLE_DISCONNECT (session=" + id + ") → auto unregister", SessionAction::Unregister};
    case 3: return {"[daemon] WTS_REMOTE_CONNECT (session=" + id + ")"};
    case 4: return {"[daemon] WTS_REMOTE_DISCONNECT (session=" + id + ")"};
    case 5: return {"[daemon] WTS_SESSION_LOGON (session=" + id + ", no-op)"};
    case 6: return {"[daemon] WTS_SESSION_LOGOFF (session=" + id + ", no-op)"};
    // An event not listed above is printed by its raw number.
    default: return {"[daemon] WM_WTSSESSION_CHANGE event=" + std::to_string(event) + " (session=" + id + ")"};
  }
}

}  // namespace tarnel
