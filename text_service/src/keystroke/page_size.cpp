/*
 * Turns the page-size environment value into a candidate count, falling back to the default
 * whenever the text is malformed or out of range.
 */
#include "keystroke/page_size.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tarnel::keys {

std::size_t parse_page_size(const char* text) {
  if (text == nullptr) return kDefaultPageSize;
  const char* p = text;
  // A lone '+' reaches the empty check below and gives the default.
  if (*p == '+') ++p;
  if (*p == '\0') return kDefaultPageSize;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kDefaultPageSize;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // Checks before multiplying that value * 10 + digit still fits in 64 bits, so a long enough
    // digit string gives the default instead of wrapping around.
    if (value > (kMax - digit) / 10) return kDefaultPageSize;
    value = value * 10 + digit;
  }
  return (value >= 3 && value <= 9) ? static_cast<std::size_t>(value) : kDefaultPageSize;
}

std::size_t candidates_per_page() { return parse_page_size(std::getenv("TARNEL_CAND_PER_PAGE")); }

}  // namespace tarnel::keys
