#include "ffi/c_string.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarnel {

namespace {

// The process heap is shared with the text-service library, which hands its own
// strings to free_c_string.
void* heap_alloc(size_t n) {
#ifdef _WIN32
  return HeapAlloc(GetProcessHeap(), 0, n);
#else
  return std::malloc(n);
#endif
}

}  // namespace

std::optional<std::string_view> text_arg(const char* p) {
  if (!p) return std::nullopt;
  std::string_view s(p);
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

char* into_c_string(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return nullptr;
  auto* out = static_cast<char*>(heap_alloc(s.size() + 1));
  if (!out) std::abort();  // memory exhausted: stop rather than return garbage
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

void free_c_string(char* s) {
  if (!s) return;
#ifdef _WIN32
  HeapFree(GetProcessHeap(), 0, s);
#else
  std::free(s);
#endif
}

}  // namespace tarnel
