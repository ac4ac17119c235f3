// Which text service the status bar drives. TSF makes a new instance when the
// user switches keyboards and back, and a process may have a text service on
// each of several UI threads: the bar drives the one activated or focused
// last, and when that one is deactivated, the one before it that is still
// active.
#pragma once

#include <optional>

#include "state/cell.h"
#include "status_bar/mode_switch_win.h"

namespace tarnel {

// Makes `target` the service the bar drives (it is remembered until unbound).
void bind_status_bar_flags(ModeSwitch target);

struct BarHandOver {
  bool was_driven = false;             // the bar drove the service let go
  std::optional<ModeSwitch> now_bound;  // the service the bar drives now
};
// Lets go of the service whose Chinese-mode cell this is (it was deactivated).
BarHandOver unbind_status_bar_flags(const SharedCell<bool>& chinese_mode);

// The service the bar drives, if any.
std::optional<ModeSwitch> bound_status_bar_flags();

// Shows the bar with the modes of `target`, from the thread of that service
// (a window made there lives as long as that thread); without its relay the
// bar only takes the modes.
void show_status_bar_from(const ModeSwitch& target);

}  // namespace tarnel
