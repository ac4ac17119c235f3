// The daemon's reaction to each console-session change.
#include <gtest/gtest.h>

#include "daemon/session_events.h"

namespace tarnel {
namespace {

// Each case checks both the log line and the action for one event code. Codes 1 and 2 register and
// unregister, codes 3 to 6 print their own names, and other codes, such as 7 and 0, print their
// raw number.
TEST(DaemonSessionEvents, LineAndActionPerEvent) {
  struct Case {
    std::uint64_t event;
    std::string line;
    SessionAction action;
  };
  const std::vector<Case> cases = {
      {1, "[daemon] WTS_CONSOLE_CONNECT (session=3) → auto register", SessionAction::Register},
      {2, "[daemon] WTS_CONSOLE_DISCONNECT (session=3) → auto unregister", SessionAction::Unregister},
      {3, "[daemon] WTS_REMOTE_CONNECT (session=3)", SessionAction::None},
      {4, "[daemon] WTS_REMOTE_DISCONNECT (session=3)", SessionAction::None},
      {5, "[daemon] WTS_SESSION_LOGON (session=3, no-op)", SessionAction::None},
      {6, "[daemon] WTS_SESSION_LOGOFF (session=3, no-op)", SessionAction::None},
      {7, "[daemon] WM_WTSSESSION_CHANGE event=7 (session=3)", SessionAction::None},
      {0, "[daemon] WM_WTSSESSION_CHANGE event=0 (session=3)", SessionAction::None},
  };
  for (const auto& c : cases) {
    // Session 3 is passed in every case, so each expected line must carry "session=3".
    const SessionEvent e = describe_session_event(c.event, 3);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.action, c.action) << c.event;
  }
}

}  // namespace
}  // namespace tarnel
