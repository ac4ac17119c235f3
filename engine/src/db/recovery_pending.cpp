/*
 * Classifies the reason a recovery could not finish into a cause and any sizes it quotes, then
 * writes it as a note beside the damaged database and reads it back. write_recovery_pending cleans
 * the reason to one line, classifies it with pending_recovery_for, formats it with note_text and
 * writes it through OwnFile. read_recovery_pending parses a note that starts with kFirstLine by
 * key; any other text is taken as an older plain reason and classified the same way.
 */
#include "db/recovery_pending.h"

#include <charconv>
#include <utility>

#include "base/own_file.h"
#include "base/platform.h"
#include "base/text.h"

namespace tarnel {

namespace fs = std::filesystem;

namespace {

// The file: this first line, then one "<key> <value>" a line, the reason last.
constexpr std::string_view kFirstLine = "tarnel recovery-pending 1";
// The reason kept, so that the note stays well inside what is read of it.
constexpr size_t kMostReasonBytes = 1024;

struct CauseName {
  PendingCause cause;
  std::string_view name;
};
// Used in both directions, so renaming an entry would make notes already written read back as
// Other.
constexpr CauseName kCauseNames[] = {
    {PendingCause::DiskFull, "disk-full"},   {PendingCause::TooLarge, "too-large"},
    {PendingCause::OutOfMemory, "out-of-memory"}, {PendingCause::FreshFile, "fresh-file"},
    {PendingCause::Other, "other"},
};

std::string_view cause_name(PendingCause cause) {
  for (const CauseName& c : kCauseNames)
    if (c.cause == cause) return c.name;
  return "other";
}

// An unknown or empty name reads as Other rather than failing the note.
PendingCause cause_named(std::string_view name) {
  for (const CauseName& c : kCauseNames)
    if (c.name == name) return c.cause;
  return PendingCause::Other;
}

std::optional<uint64_t> number(std::string_view digits) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Only a run made entirely of digits that fits in 64 bits counts: "40 " or "" gives nullopt,
  // since end must reach the last byte and from_chars reports overflow.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return n;
}

// The number written just before `unit` in the text ("40" of "40 KiB free").
std::optional<uint64_t> number_before(std::string_view text, std::string_view unit) {
  // Only the first place `unit` appears is looked at; with no digits right before it the run is
  // empty and number gives nullopt.
  const size_t at = text.find(unit);
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = at;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  return number(text.substr(start, at - start));
}

// The number written just after `lead` in the text, followed by `unit`
// ("256" of "more than 256 MiB").
std::optional<uint64_t> number_after(std::string_view text, std::string_view lead, std::string_view unit) {
  // Each place `lead` appears is tried in turn: in "more than 3 words, more than 256 MiB" the
  // first fails on " words" and the second gives 256.
  for (size_t at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
    const size_t start = at + lead.size();
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > start && text.substr(end, unit.size()) == unit) return number(text.substr(start, end - start));
  }
  return std::nullopt;
}

// The text as one line of valid UTF-8 of at most `most` bytes: controls as
// spaces, spaces at the ends dropped, cut before a character it would split.
// Empty when it is no text at all. cut: whether something was left out.
std::string one_line(std::string_view text, size_t most, bool& cut) {
  cut = text.size() > most;
  if (cut) {
    text = text.substr(0, most);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
  }
  std::string line(text);
  // A newline kept here would start a new line that parse_note takes as another key.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  line = line.substr(first, line.find_last_not_of(' ') - first + 1);
  // Invalid UTF-8 anywhere empties the whole line rather than keeping part of it.
  return is_valid_utf8(line) ? line : std::string();
}

std::string note_text(const PendingRecovery& p) {
  std::string text = std::string(kFirstLine) + "\ncause " + std::string(cause_name(p.cause)) + "\n";
  if (p.free_kib) text += "free-kib " + std::to_string(*p.free_kib) + "\n";
  if (p.needed_kib) text += "needed-kib " + std::to_string(*p.needed_kib) + "\n";
  if (p.most_mib) text += "most-mib " + std::to_string(*p.most_mib) + "\n";
  text += std::string("recovered-later ") + (p.recovered_later ? "yes" : "no") + "\n";
  return text + "reason " + p.reason + "\n";
}

// Expects text that starts with kFirstLine; the newline left after it forms an empty key, which is
// ignored. Unknown keys are skipped and a repeated key overrides the earlier one.
PendingRecovery parse_note(std::string_view text) {
  PendingRecovery p;
  text.remove_prefix(kFirstLine.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (key == "cause") p.cause = cause_named(value);
    else if (key == "free-kib") p.free_kib = number(value);
    else if (key == "needed-kib") p.needed_kib = number(value);
    else if (key == "most-mib") p.most_mib = number(value);
    else if (key == "recovered-later") p.recovered_later = value != "no";
    else if (key == "reason") {
      bool cut = false;
      // The reason is cleaned again, since the file may hold anything.
      p.reason = one_line(value, kMostReasonBytes, cut);
    }
  }
  // Holds whatever the file says, matching pending_recovery_for.
  if (p.cause == PendingCause::TooLarge) p.recovered_later = false;
  return p;
}

}  // namespace

fs::path recovery_pending_file(const fs::path& user_db) {
  fs::path name = user_db;
  name += ".recovery-pending";
  return name;
}

// Checked in order, so a reason holding both "the disk is full" and "more than N MiB" is DiskFull;
// "… 40 KiB free, 900 KiB needed" gives 40 and 900.
PendingRecovery pending_recovery_for(std::string_view reason) {
  PendingRecovery p;
  p.reason = std::string(reason);
  if (reason.find("the disk is full") != std::string_view::npos) {
    p.cause = PendingCause::DiskFull;
    p.free_kib = number_before(reason, " KiB free");
    p.needed_kib = number_before(reason, " KiB needed");
  } else if (auto most = number_after(reason, "more than ", " MiB")) {
    p.cause = PendingCause::TooLarge;
    p.most_mib = most;
    p.recovered_later = false;
  } else if (reason.find("out of memory") != std::string_view::npos) {
    p.cause = PendingCause::OutOfMemory;
  } else if (reason.find("fresh file") != std::string_view::npos) {
    p.cause = PendingCause::FreshFile;
  }
  return p;
}

Status write_recovery_pending(const fs::path& user_db, std::string_view reason) {
  bool cut = false;
  // Cleaned before it is classified, so the note holds one valid line and stays within what is
  // read back.
  const std::string text = note_text(pending_recovery_for(one_line(reason, kMostReasonBytes, cut)));
  const fs::path file = recovery_pending_file(user_db);
  auto opened = OwnFile::open(file, OwnFile::Mode::Write);
  if (!opened.ok()) return Status::failure(path_to_utf8(file) + ": " + opened.error());
  Status written = opened->write_all(text);
  if (!written.ok()) return Status::failure(path_to_utf8(file) + ": " + written.error());
  return written;
}

std::optional<PendingRecovery> read_recovery_pending(const fs::path& user_db) {
  auto file = OwnFile::open(recovery_pending_file(user_db), OwnFile::Mode::Read);
  // Missing, or refused by OwnFile: no note.
  if (!file.ok()) return std::nullopt;
  // One byte past the limit, so one_line can tell that more was there and mark the reason as cut.
  auto start = file->read_start(kMostPendingNoteBytes + 1);
  // The note exists but cannot be read: defaults (Other, recovered later, no reason).
  if (!start.ok()) return PendingRecovery{};
  const std::string_view text = start.value();
  if (text.substr(0, kFirstLine.size() + 1) == std::string(kFirstLine) + "\n") return parse_note(text);
  // An older version's note: the reason alone.
  bool cut = false;
  PendingRecovery p = pending_recovery_for(one_line(text, kMostPendingNoteBytes, cut));
  if (cut && !p.reason.empty()) p.reason += "…";
  return p;
}

}  // namespace tarnel
