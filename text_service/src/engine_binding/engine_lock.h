// One mutex per engine handle (timed: a host leaving waits for it only so long). The engine allows one call at a time on a
// handle and takes no lock of its own, while several UI threads of a host
// process may type at once: every call on a handle made by this library holds
// the handle's mutex (EngineSession takes it; EngineCallLock holds it for code
// that calls an entry itself).
#pragma once

#include <memory>
#include <mutex>

struct TarnelEngine;

namespace tarnel {

// The mutex of the handle, made by the first caller and shared by all.
std::shared_ptr<std::timed_mutex> engine_lock_for(TarnelEngine* handle);

// Drops the mutex of a handle that has been freed.
void forget_engine_lock(TarnelEngine* handle);

class EngineCallLock {
 public:
  // No lock for a NULL handle: the engine answers it without touching state.
  explicit EngineCallLock(TarnelEngine* handle);
  EngineCallLock(const EngineCallLock&) = delete;
  EngineCallLock& operator=(const EngineCallLock&) = delete;

 private:
  std::shared_ptr<std::timed_mutex> mutex_;
  std::unique_lock<std::timed_mutex> lock_;
};

}  // namespace tarnel
