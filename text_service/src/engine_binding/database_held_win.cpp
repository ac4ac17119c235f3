#include "engine_binding/database_held_win.h"

#include <windows.h>

#include "common/wide_win.h"
#include "common/win_handle_win.h"

namespace tarnel {
namespace {

// SQLite's lock bytes on Windows: the pending byte, the reserved byte, then
// the range of which a reader locks a part while it reads.
constexpr DWORD kPendingByte = 0x40000000;
constexpr DWORD kSharedFirst = kPendingByte + 2;
constexpr DWORD kSharedSize = 510;

// Whether a shared lock on the range is refused now; a lock that is taken is
// given back at once.
bool refused(HANDLE file, DWORD offset, DWORD length) {
  OVERLAPPED at{};
  at.Offset = offset;
  if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at)) {
    UnlockFileEx(file, 0, length, 0, &at);
    return false;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION;
}

}  // namespace

bool database_held_against_readers(const std::string& path) {
  const WinHandle file(CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  return refused(file.get(), kPendingByte, 1) || refused(file.get(), kSharedFirst, kSharedSize);
}

}  // namespace tarnel
