#include "handwriting_panel/background_recognition_win.h"

#include <map>
#include <memory>
#include <mutex>

#include "common/module_refs.h"
#include "common/own_module_win.h"
#include "common/thread_entry_win.h"
#include "debug_log/debug_log.h"

namespace tarnel {
namespace {

struct Job {
  std::vector<hw_panel::Stroke> strokes;
  std::uint64_t ticket = 0;
  HWND window = nullptr;
  UINT message = 0;
  HMODULE module = nullptr;  // keeps the code mapped while the thread runs
  std::uint64_t session = 0;  // the recogniser's session when the strokes were queued
};

// Finished outcomes by ticket, until the panel takes them.
struct Finished {
  std::mutex mutex;
  std::map<std::uint64_t, Recognition> by_ticket;
};

Finished& finished() {
  static auto* f = new Finished;  // kept until the process ends
  return *f;
}

void run_job(Job& job) {
  Recognition outcome;
  // The panel gets an empty outcome.
  run_at_thread_entry([&] { outcome = recognize_strokes(job.strokes, job.session); }, [](const char* what) {
    append_dll_log(std::string("handwriting recognition failed with an exception: ") + what);
  });
  run_at_thread_entry(
      [&] {
        std::lock_guard<std::mutex> g(finished().mutex);
        finished().by_ticket[job.ticket] = std::move(outcome);
      },
      [](const char*) {});
  // A panel closed meanwhile takes nothing; the outcome goes with the next take.
  PostMessageW(job.window, job.message, static_cast<WPARAM>(job.ticket), 0);
}

DWORD WINAPI recognition_thread(void* param) {
  std::unique_ptr<Job> job(static_cast<Job*>(param));
  const HMODULE module = job->module;
  run_job(*job);
  job.reset();
  module_release();
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool start_background_recognition(std::vector<hw_panel::Stroke> strokes, std::uint64_t ticket, HWND window,
                                  UINT message) {
  auto job = std::make_unique<Job>(
      Job{std::move(strokes), ticket, window, message, pin_own_module(), recogniser_session()});
  module_add_ref();
  HANDLE thread = CreateThread(nullptr, 0, recognition_thread, job.get(), 0, nullptr);
  if (!thread) {
    module_release();
    if (job->module) FreeLibrary(job->module);
    return false;
  }
  job.release();  // the thread owns it now
  CloseHandle(thread);
  return true;
}

std::optional<Recognition> take_background_recognition(std::uint64_t ticket) {
  std::lock_guard<std::mutex> g(finished().mutex);
  auto& outcomes = finished().by_ticket;
  const auto it = outcomes.find(ticket);
  std::optional<Recognition> taken;
  if (it != outcomes.end()) taken = std::move(it->second);
  outcomes.erase(outcomes.begin(), outcomes.upper_bound(ticket));
  return taken;
}

}  // namespace tarnel
