/*
 * Checks how the candidates-per-page count is parsed from text and that candidates_per_page reads
 * TARNEL_CAND_PER_PAGE again on every call.
 */
#include "keystroke/page_size.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnel::keys {
namespace {

// A null value unsets the variable. On Windows, passing an empty value to _putenv_s removes it.
void set_page_env(const char* value) {
#ifdef _WIN32
  _putenv_s("TARNEL_CAND_PER_PAGE", value ? value : "");
#else
  if (value)
    ::setenv("TARNEL_CAND_PER_PAGE", value, 1);
  else
    ::unsetenv("TARNEL_CAND_PER_PAGE");
#endif
}

// Only 3 to 9 are taken, with an optional single plus and any leading zeros. Anything else gives
// 5, including spaces, two signs, trailing text and overflow.
TEST(PageSize, Parse) {
  const struct {
    const char* text;
    std::size_t size;
  } cases[] = {
      {nullptr, 5},
      {"", 5},
      {"3", 3},
      {"9", 9},
      {"2", 5},
      {"10", 5},
      {"0", 5},
      {"-5", 5},
      {" 7", 5},
      {"7 ", 5},
      {"+7", 7},
      {"07", 7},
      {"+", 5},
      {"++7", 5},
      {"7x", 5},
      {"0000000000000000000000000000000006", 6},
      {"18446744073709551616", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_page_size(c.text), c.size) << (c.text ? c.text : "(unset)");
  }
}

TEST(PageSize, ReadFromEnvironmentEachTime) {
  set_page_env("3");
  EXPECT_EQ(candidates_per_page(), 3u);
  set_page_env("8");
  EXPECT_EQ(candidates_per_page(), 8u);
  set_page_env(nullptr);
  EXPECT_EQ(candidates_per_page(), 5u);
}

}  // namespace
}  // namespace tarnel::keys
