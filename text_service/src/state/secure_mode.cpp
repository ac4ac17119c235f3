/*
 * Keeps one process-wide flag that only ever turns on.
 */
#include "state/secure_mode.h"

#include <atomic>

namespace tarnel {
namespace {

std::atomic<bool>& secure_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

void note_secure_mode(bool secure) {
  // A false report never clears it.
  if (secure) secure_flag().store(true);
}

bool secure_mode_active() { return secure_flag().load(); }

}  // namespace tarnel
