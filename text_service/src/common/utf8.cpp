/*
 * Converts between UTF-8, UTF-16 and UTF-32, and validates, sanitizes and splits UTF-8. Every
 * routine that reads UTF-8 uses one strict decoder, next_code_point, and every routine that writes
 * it uses one encoder, append_utf8. Because of this, an ill-formed byte run becomes the same
 * U+FFFD characters whichever routine reads it.
 */
#include "common/utf8.h"

#include "common/unicode_text.h"

#include <cstdint>

namespace tarnel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the length by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, else four.
// For example, U+4E2D becomes E4 B8 AD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point at `pos`. On an invalid sequence returns U+FFFD and
// advances over the maximal subpart that could have started a valid sequence.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // After E0 the second byte must be A0 or above, which rules out overlong forms; after ED it
    // must be 9F or below, which rules out the surrogates D800 to DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // After F0, a floor of 90 rules out overlong four-byte forms; after F4, a ceiling of 8F keeps
    // the result at or below U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacement;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < len; ++k, ++i) {
    // Text that ends in the middle of a sequence gives one U+FFFD for the whole truncated tail.
    if (i >= s.size()) {
      pos = i;
      return kReplacement;
    }
    const std::uint8_t b = byte(i);
    const std::uint8_t min = (k == 1) ? lo : 0x80;
    const std::uint8_t max = (k == 1) ? hi : 0xBF;
    // The bad byte is not consumed: pos stops on it, so it is read again as the start of the next
    // character. For example, E4 41 gives U+FFFD and then "A".
    if (b < min || b > max) {
      pos = i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_code_point(bytes, pos));
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // One unit per byte is enough, since no character needs more UTF-16 units than UTF-8 bytes.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // Three bytes per unit covers the worst case: a single unit needs at most three bytes, and a
  // pair of units only four.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(bytes, pos);
    // A decoded U+FFFD is an error unless the input spelled it (EF BF BD).
    if (cp == kReplacement && bytes.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const bool space = is_unicode_space(next_code_point(text, pos));
    // Runs of white space collapse, so leading, trailing or repeated spaces give no empty words.
    // Invalid bytes decode to U+FFFD, which is not white space, so they stay inside a word.
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::u32string utf8_to_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

std::string utf32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

// Searches bytes, not code points, so the result is a byte offset.
std::optional<std::size_t> find_nul(std::string_view text) {
  const auto pos = text.find('\0');
  if (pos == std::string_view::npos) return std::nullopt;
  return pos;
}

}  // namespace tarnel
