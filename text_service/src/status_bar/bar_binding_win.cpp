/*
 * Keeps, under one mutex, the ModeSwitch cells of every bound service in the order they were
 * bound, and the status bar drives whichever entry is last. Binding first removes any earlier
 * entry for the same service and then appends it, so a service that is activated or focused again
 * moves to the end. Unbinding removes the service and reports whether it was the driven one and
 * which entry, if any, is now last. Showing goes through the target's relay window, so the bar is
 * made on that service's own thread.
 */
#include "status_bar/bar_binding_win.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "panels/thread_relay_win.h"
#include "engine_binding/bound_typing_engine_win.h"
#include "status_bar/status_bar_win.h"

namespace tarnel {
namespace {

// Every bound service still active, the one the bar drives last.
struct BoundServices {
  std::mutex mutex;
  std::vector<ModeSwitch> services;
};

BoundServices& bound_services() {
  // Never deleted, so no destructor of the list runs at process exit.
  static auto* slot = new BoundServices();  // kept until the process ends
  return *slot;
}

void show_with_modes_of(const ModeSwitch& target) {
  show_status_bar(status_bar_handle(), target.chinese_mode->get(), target.chinese_punct->get(),
                  engine_script_mode());
}

}  // namespace

void bind_status_bar_flags(ModeSwitch target) {
  // Declared before the lock guard, so it is destroyed after the mutex is unlocked.
  std::vector<ModeSwitch> dropped;  // cells let go of outside the lock
  std::lock_guard<std::mutex> g(bound_services().mutex);
  auto& services = bound_services().services;
  const auto same = [&](const ModeSwitch& s) { return same_service(s, target); };
  std::copy_if(services.begin(), services.end(), std::back_inserter(dropped), same);
  // Example: with [A, B, C], binding B again gives [A, C] here and [A, C, B] after the push.
  std::erase_if(services, same);
  services.push_back(std::move(target));
}

BarHandOver unbind_status_bar_flags(const SharedCell<bool>& chinese_mode) {
  BarHandOver hand_over;
  std::vector<ModeSwitch> dropped;
  std::lock_guard<std::mutex> g(bound_services().mutex);
  auto& services = bound_services().services;
  // Services are matched by their Chinese-mode cell, the same test same_service uses.
  const auto same = [&](const ModeSwitch& s) { return s.chinese_mode == chinese_mode; };
  // Read before the erase: once the entry is gone, back() names a different service.
  hand_over.was_driven = !services.empty() && same(services.back());
  std::copy_if(services.begin(), services.end(), std::back_inserter(dropped), same);
  std::erase_if(services, same);
  if (!services.empty()) hand_over.now_bound = services.back();
  return hand_over;
}

std::optional<ModeSwitch> bound_status_bar_flags() {
  std::lock_guard<std::mutex> g(bound_services().mutex);
  const auto& services = bound_services().services;
  if (services.empty()) return std::nullopt;
  return services.back();
}

void show_status_bar_from(const ModeSwitch& target) {
  if (run_on_relay_thread(target.relay->get(), [target] { show_with_modes_of(target); })) return;
  show_input_modes(target.chinese_mode->get(), target.chinese_punct->get());
}

}  // namespace tarnel
