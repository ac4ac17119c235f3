/*
 * Reads whole files or their last bytes into strings. FileHandle opens a path for reading while
 * letting others write, rename or delete it, and closes it on scope exit. Both readers size the
 * read with GetFileSizeEx, then loop through read_up_to in chunks of at most 64 KiB.
 */
#include "common/file_io_win.h"

#include <windows.h>

#include <algorithm>

#include "common/wide_win.h"

namespace tarnel {
namespace {

class FileHandle {
 public:
  explicit FileHandle(const std::string& path)
      : h_(CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~FileHandle() {
    if (ok()) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Reads up to n bytes from the current position.
std::optional<std::string> read_up_to(HANDLE h, std::uint64_t n) {
  std::string data;
  char buf[65536];
  while (data.size() < n) {
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(sizeof buf, n - data.size()));
    DWORD got = 0;
    if (!ReadFile(h, buf, want, &got, nullptr)) return std::nullopt;
    // A zero-byte read means end of file; a file shrunk since its size was taken gives fewer than
    // n bytes.
    if (got == 0) break;
    data.append(buf, got);
  }
  return data;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path) {
  FileHandle f(path);
  if (!f.ok()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.get(), &size)) return std::nullopt;
  return read_up_to(f.get(), static_cast<std::uint64_t>(size.QuadPart));
}

std::optional<std::string> read_file_tail(const std::string& path, std::uint64_t max_bytes) {
  FileHandle f(path);
  if (!f.ok()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.get(), &size)) return std::nullopt;
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  // E.g. a 100-byte file with max_bytes 30 starts reading at byte 70; a file no bigger than
  // max_bytes is read from 0.
  const std::uint64_t start = total > max_bytes ? total - max_bytes : 0;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(start);
  if (!SetFilePointerEx(f.get(), at, nullptr, FILE_BEGIN)) return std::nullopt;
  // A file that grows meanwhile gives at most max_bytes all the same.
  return read_up_to(f.get(), max_bytes);
}

}  // namespace tarnel
