/*
 * Keeps a process-wide map from engine handle to a shared timed mutex. The map has its own mutex,
 * so threads asking for the same handle always get the same lock.
 */
#include "engine_binding/engine_lock.h"

#include <unordered_map>

namespace tarnel {
namespace {

struct LockTable {
  std::mutex mutex;
  std::unordered_map<TarnelEngine*, std::shared_ptr<std::timed_mutex>> locks;
};

LockTable& table() {
  static auto* t = new LockTable();  // lives until the process ends
  return *t;
}

}  // namespace

std::shared_ptr<std::timed_mutex> engine_lock_for(TarnelEngine* handle) {
  LockTable& t = table();
  std::lock_guard<std::mutex> g(t.mutex);
  auto& slot = t.locks[handle];
  if (!slot) slot = std::make_shared<std::timed_mutex>();
  return slot;
}

// Blocks until the handle's mutex is free and holds it for the object's lifetime. The shared_ptr
// keeps the mutex alive even if forget_engine_lock erases it from the table meanwhile.
EngineCallLock::EngineCallLock(TarnelEngine* handle) {
  if (!handle) return;
  mutex_ = engine_lock_for(handle);
  lock_ = std::unique_lock<std::timed_mutex>(*mutex_);
}

void forget_engine_lock(TarnelEngine* handle) {
  LockTable& t = table();
  std::lock_guard<std::mutex> g(t.mutex);
  t.locks.erase(handle);
}

}  // namespace tarnel
