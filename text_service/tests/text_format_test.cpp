/*
 * Checks the UTF-8 helpers (repair, validation, Unicode-aware trimming and splitting, UTF-16
 * conversion, NUL search) and the formatters for error codes and quoted debug text, each against
 * fixed inputs and their exact expected strings.
 */
#include <gtest/gtest.h>

#include "common/text_format.h"
#include "common/unicode_text.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  // An incomplete multi-byte sequence becomes a single U+FFFD, while an encoded surrogate or an
  // overlong form becomes one U+FFFD per byte: three for the surrogate, two for the overlong pair.
  const std::vector<Case> cases = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"你好", "你好"},
      {"\xE4\xBD", "\xEF\xBF\xBD"},                        // truncated 3-byte sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},            // emoji kept
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, ValidityAndUnicodeTrim) {
  EXPECT_TRUE(is_valid_utf8("a你\xEF\xBF\xBD😀"));
  for (const char* bad : {"a\xFF", "\xE4\xBD", "\xC0\xAF", "\xED\xA0\x80"}) EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  // Multi-byte Unicode spaces are trimmed and split on just like ASCII ones, while a leading
  // byte-order mark is kept as text.
  EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 \t{\"a\": 1}\r\xC2\xA0"), "{\"a\": 1}");
  EXPECT_EQ(trim_unicode_space(" \xE2\x80\xA8 "), "");
  EXPECT_EQ(trim_unicode_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx") << "a byte-order mark is not white space";
  EXPECT_EQ(split_unicode_space(" GET\xE3\x80\x80/x  HTTP/1.1 "), (std::vector<std::string_view>{"GET", "/x", "HTTP/1.1"}));
  EXPECT_TRUE(split_unicode_space(" \t").empty());
}

TEST(Utf8, Utf16RoundTripAndUnpairedSurrogates) {
  const std::string text = "拼音 a😀";
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
  EXPECT_EQ(utf8_to_utf16("😀").size(), 2u);
  // A lone high surrogate becomes U+FFFD and the neighbouring characters survive, instead of the
  // conversion failing.
  EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(find_nul(std::string("ab\0c", 4)), 2u);
  EXPECT_EQ(find_nul("abc"), std::nullopt);
}

TEST(TextFormat, CodesAndDebugQuotes) {
  EXPECT_EQ(hr_text(0x80004005u), "hr=0x80004005");
  EXPECT_EQ(hex8(0x1Au), "0000001A");
  EXPECT_EQ(win32_error_text(5), "WIN32_ERROR(5)");
  EXPECT_EQ(debug_quote(R"(C:\a "b")"), R"("C:\\a \"b\"")");
  EXPECT_EQ(debug_quote("t\tr\rn\n"), R"("t\tr\rn\n")");
  EXPECT_EQ(debug_quote(std::string("x\0y\x7f", 4)), R"("x\u{0}y\u{7f}")");
  EXPECT_EQ(debug_quote("你好 "), "\"你好 \"");
}

}  // namespace
}  // namespace tarnel
