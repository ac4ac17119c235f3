// A probe of the status bar's ownership mutex as another thread sees it.
#pragma once

#include <windows.h>

#include <thread>

#include "status_bar/status_bar_win.h"

namespace tsf_host {

// Whether another thread could take the status bar's ownership mutex now.
inline bool owner_mutex_free() {
  bool free = false;
  std::thread([&] {
    HANDLE m = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, tarnel::kStatusBarOwnerMutex);
    if (!m) {
      free = true;
      return;
    }
    const DWORD wait = WaitForSingleObject(m, 0);
    free = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (free) ReleaseMutex(m);
    CloseHandle(m);
  }).join();
  return free;
}

}  // namespace tsf_host
