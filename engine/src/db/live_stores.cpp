// The registry of live stores, the library's exit handler and its fork
// handlers (see live_stores.h).
#include "db/live_stores.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "base/platform.h"

namespace tarnel {

// The sessions whose workers may hold words, for one more store as the
// process ends. Natively the library's exit handler runs while every thread
// is alive and no loader lock is held (the library is never unloaded, so it
// does not run at a dlclose). A Windows DLL has no such moment: its handlers
// run under the loader lock after the other threads were ended (a worker may
// have died holding its lock), so there the host asks through the C
// interface as it leaves (the text service as it deactivates).
#ifndef _WIN32
namespace {

struct LiveStores {
  std::mutex lock;
  std::condition_variable left;  // a store left the list
  std::vector<HeldStore*> stores;
};

// Never destroyed: an engine freed by a later exit handler still finds it.
LiveStores& live_stores() {
  static LiveStores* live = new LiveStores;
  return *live;
}

// Whether the end of the process waits for the store's held words: its
// worker stores them (unless the file refused it for more than a lock), or
// the thread freeing its engine does. Under h.lock.
bool still_storing(const HeldStore& h) { return !h.held.empty() && ((worker_answers(h) && !h.refused) || h.stop); }

// Asks a worker whose words are still held for a try at once, unless the one
// asked before is not answered yet. Under h.lock.
void ask_again(HeldStore& h) {
  if (!h.held.empty() && worker_answers(h) && h.tries_done >= h.tries_asked) ask_worker(h);
}

void log_left_at_exit(HeldStore& h) {
  std::lock_guard held(h.lock);
  if (h.held.empty()) return;
  const std::string count = std::to_string(h.held.size()), file = path_to_utf8(h.user_path);
  if (h.refused)
    log_line("[tarnel_ime] user db refused the held words when the process ended, " + count +
             " held words not stored: " + file + " (" + h.refused_cause + ")");
  else if (!worker_answers(h) && !h.stop)
    log_line("[tarnel_ime] no learning worker ran when the process ended, " + count +
             " held words not stored: " + file);
  else
    log_line("[tarnel_ime] user db still busy when the process ended, " + count + " held words not stored: " + file);
}

// Every worker is asked; while some store, the refused ones are asked again
// (with many engines a worker may have been refused only the descriptors the
// others let go of once stored), and once none stores every one left gets
// one last try, all within the full busy wait.
void store_live_at_exit() {
  LiveStores& live = live_stores();
  std::unique_lock guard(live.lock);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
  for (HeldStore* h : live.stores) {
    std::lock_guard held(h->lock);
    h->leaving = true;
    h->wake.notify_all();  // an idle worker lets go of its files
    ask_again(*h);
  }
  // A refused store waits while another worker still has files to let go of.
  const auto any_storing = [&] {
    bool storing = false, refused = false, connected = false;
    for (HeldStore* h : live.stores) {
      std::lock_guard held(h->lock);
      ask_again(*h);
      storing = storing || still_storing(*h);
      refused = refused || (h->refused && !h->held.empty());
      connected = connected || h->connected;
    }
    return storing || (refused && connected);
  };
  // Workers say nothing to this list: it is looked at again every few
  // milliseconds; an engine freed on another thread leaves it once stored.
  while (any_storing() && std::chrono::steady_clock::now() < until)
    live.left.wait_for(guard, std::chrono::milliseconds(5));
  std::vector<std::pair<HeldStore*, uint64_t>> last_tries;
  for (HeldStore* h : live.stores) {
    std::lock_guard held(h->lock);
    if (!h->held.empty() && worker_answers(*h)) last_tries.emplace_back(h, ask_worker(*h));
  }
  for (auto& [h, asked] : last_tries) {
    std::unique_lock held(h->lock);
    h->tried.wait_until(held, until, [&, h = h, asked = asked] { return h->tries_done >= asked || h->stop; });
  }
  for (HeldStore* h : live.stores) log_left_at_exit(*h);
}

// A fork copies only the thread that forked: the child's stores must not wait
// for workers it has not got, nor for locks or condition variables they held.
// The locks taken around the fork are held only briefly (never across a
// write); a worker's store or recovery is not waited for: the child never
// uses what it copied of them. Its copies of the parent's connections are
// dropped unclosed (a close could checkpoint or remove the parent's log) and
// its copies of the held words forgotten: the parent stores them.
void lock_stores_for_fork() {
  LiveStores& live = live_stores();
  live.lock.lock();
  for (HeldStore* h : live.stores) h->lock.lock();
}

void unlock_stores_after_fork() {
  LiveStores& live = live_stores();
  for (HeldStore* h : live.stores) h->lock.unlock();
  live.lock.unlock();
}

// Placement-new over the copies: their owners and waiters are not in the child.
void reset_stores_in_child() {
  LiveStores& live = live_stores();
  for (HeldStore* h : live.stores) {
    new (&h->lock) std::mutex;
    new (&h->storing) std::mutex;
    new (&h->wake) std::condition_variable;
    new (&h->tried) std::condition_variable;
    new (&h->worker) std::thread;  // the parent's worker: not joined, not here
    h->idle = false;
    h->tries_done = h->tries_asked;
    h->forked = true;
    h->stop = true;  // no worker is started in the child
    h->held.clear();
    h->recent.clear();
    if (h->attached) h->attached->abandon();
    h->attached.reset();
    h->attach = HeldStore::Attach::Gone;
  }
  new (&live.lock) std::mutex;
  new (&live.left) std::condition_variable;
}

}  // namespace

void add_live_store(HeldStore* h) {
  static const bool registered =
      std::atexit(store_live_at_exit) == 0 &&
      pthread_atfork(lock_stores_for_fork, unlock_stores_after_fork, reset_stores_in_child) == 0;
  (void)registered;
  LiveStores& live = live_stores();
  std::lock_guard guard(live.lock);
  live.stores.push_back(h);
}

void remove_live_store(HeldStore* h) {
  LiveStores& live = live_stores();
  {
    std::lock_guard guard(live.lock);
    std::erase(live.stores, h);
  }
  live.left.notify_all();
}
#else
void add_live_store(HeldStore*) {}
void remove_live_store(HeldStore*) {}
#endif

}  // namespace tarnel
