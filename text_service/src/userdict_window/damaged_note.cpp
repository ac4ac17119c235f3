/*
 * Builds the Chinese note about a damaged user database and wraps it into display lines.
 * damaged_user_db_words joins a paragraph on set-aside files with one on a pending recovery, built
 * from cause_words and fate_words. wrap_note splits the text at line breaks. For each paragraph,
 * wrap_paragraph greedily takes the longest prefix that the caller's measure allows, then backs
 * off to a break that may_break_before permits.
 */
#include "userdict_window/damaged_note.h"

#include "base/platform.h"
#include "common/utf8.h"

namespace tarnel {
namespace {

std::string cause_words(const PendingRecovery& p) {
  switch (p.cause) {
    case PendingCause::DiskFull:
      // The sizes appear only when both the free and the needed amounts are known; if either is
      // missing, the bare message is used.
      return p.free_kib && p.needed_kib ? "磁盘空间不足（剩余 " + std::to_string(*p.free_kib) + " KiB，需要 " +
                                              std::to_string(*p.needed_kib) + " KiB）"
                                        : std::string("磁盘空间不足");
    case PendingCause::TooLarge:
      return p.most_mib ? "文件超过 " + std::to_string(*p.most_mib) + " MiB，过大，不予读取"
                        : std::string("文件过大，不予读取");
    case PendingCause::OutOfMemory: return "内存不足，无法读入";
    case PendingCause::FreshFile: return "无法在它旁边写出新的词库文件";
    case PendingCause::Other: break;
  }
  // Other falls through to here and uses the recorded reason, if there is one.
  return p.reason.empty() ? std::string("原因没有记下") : "恢复没能完成（" + p.reason + "）";
}

std::string fate_words(const PendingRecovery& p) {
  if (!p.recovered_later) return "以后加载时也不会自动恢复";
  if (p.cause == PendingCause::DiskFull) return "腾出磁盘空间后，下次加载时会自动恢复";
  return "下次加载时会再试着恢复";
}

bool closing_punctuation(char32_t c) {
  return std::u32string_view(U"，。、；：？！）」』】》〉…,.;:?!)]}").find(c) != std::u32string_view::npos;
}

bool opening_punctuation(char32_t c) {
  return std::u32string_view(U"（「『【《〈([{").find(c) != std::u32string_view::npos;
}

// Treats every code point from U+2E80 up as wide, which covers CJK ideographs and full-width
// forms, so a line may break beside them.
bool wide(char32_t c) { return c >= 0x2E80; }

// Whether a line may end between s[at - 1] and s[at].
bool may_break_before(std::u32string_view s, size_t at) {
  // Needs 1 <= at < s.size(); both callers keep at between start + 1 and end, and end is below
  // s.size().
  const char32_t before = s[at - 1], after = s[at];
  if (closing_punctuation(after) || opening_punctuation(before)) return false;
  return before == U' ' || before == U'\\' || before == U'/' || wide(before) || wide(after);
}

void wrap_paragraph(std::u32string_view s, int width, const std::function<int(std::string_view)>& measure,
                    std::vector<std::string>& lines) {
  const auto fits = [&](size_t from, size_t to) { return measure(utf32_to_utf8(s.substr(from, to - from))) <= width; };
  size_t start = 0;
  do {
    // The longest piece from `start` that fits (one character at least).
    size_t end = s.size();
    // Binary search on the end index, which relies on measure growing with length. If even one
    // character is too wide, end stays at start + 1, so each line takes at least one character and
    // the loop always advances.
    if (!fits(start, end)) {
      size_t lo = start + 1, hi = end - 1;
      end = start + 1;
      while (lo <= hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (fits(start, mid)) {
          end = mid;
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
    }
    size_t cut = end;
    if (end < s.size()) {
      size_t at = end;
      while (at > start + 1 && !may_break_before(s, at)) --at;
      if (may_break_before(s, at)) cut = at;
      // Cut inside a piece wider than a line: still no closing punctuation first.
      else
        while (cut > start + 1 && closing_punctuation(s[cut])) --cut;
    }
    // Trailing spaces are dropped from this line and leading spaces are skipped for the next, so a
    // break at a space leaves none at either edge.
    size_t last = cut;
    while (last > start && s[last - 1] == U' ') --last;
    lines.push_back(utf32_to_utf8(s.substr(start, last - start)));
    start = cut;
    while (start < s.size() && s[start] == U' ') ++start;
  } while (start < s.size());
}

}  // namespace

std::string damaged_user_db_words(const DamagedUserDb& damaged) {
  const std::string user_db = path_to_utf8(damaged.user_db);
  std::string words;
  if (!damaged.set_aside.empty()) {
    std::string files;
    for (const auto& file : damaged.set_aside) files += (files.empty() ? "" : "、 ") + path_to_utf8(file);
    words = "用户词库曾经损坏，损坏的文件已另存保留： " + files + " 。能读出的词都已放回 " + user_db +
            " 。核对词语后，可以删除另存的文件。";
  }
  if (const auto& pending = damaged.pending)
    words += (words.empty() ? "" : "\n") + std::string("用户词库 ") + user_db + " 已损坏，其中的词还没有恢复：" +
             cause_words(*pending) + "。文件原样保留，暂不使用；" + fate_words(*pending) + "。";
  return words;
}

std::vector<std::string> wrap_note(std::string_view text, int width,
                                   const std::function<int(std::string_view)>& measure) {
  std::vector<std::string> lines;
  const std::u32string all = utf8_to_utf32(text);
  std::u32string_view rest = all;
  for (;;) {
    const size_t end = rest.find(U'\n');
    const std::u32string_view paragraph = rest.substr(0, end);
    // An empty paragraph, as between two line breaks in a row, still gives an empty line.
    if (paragraph.empty())
      lines.emplace_back();
    else
      wrap_paragraph(paragraph, width, measure, lines);
    if (end == std::u32string_view::npos) return lines;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace tarnel
