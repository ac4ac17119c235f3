/*
 * Builds stored ZIP archives piece by piece and hands each piece to a caller's sink. check_limits
 * runs first, so an archive whose sizes or counts overflow the format's 16- and 32-bit fields
 * fails before any byte reaches the sink. write_zip_records then emits each local record at once,
 * while it builds the central directory in memory and tracks each record's offset. The directory
 * and the end record follow, with the end record pointing back at the directory.
 */
#include "feedback/zip_writer.h"

#include <array>
#include <limits>

namespace tarnel {
namespace {

// Builds the 256 per-byte remainders of the reflected polynomial at compile time, so zip_crc32
// handles one byte per table lookup.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

constexpr std::uint64_t kMax16 = 0xFFFF;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
// General-purpose flag: the name is UTF-8.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;

// Writes the low 16 bits of v little-endian, as every multi-byte ZIP field is stored; higher bits
// are dropped.
void put16(std::string& out, std::uint64_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint64_t v) {
  put16(out, v & 0xFFFF);
  put16(out, (v >> 16) & 0xFFFF);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Readers take a name without the UTF-8 flag as code page 437: a name beyond
// ASCII says what it is, ASCII names keep the flag clear.
std::uint16_t name_flags(std::string_view name) { return is_ascii(name) ? 0 : kUtf8NameFlag; }

// Sums the sizes the records will take: each local header is 30 fixed bytes plus the name and
// data, and each directory entry is 46 plus the name. For example, a 5-byte name with 100 bytes of
// data adds 135 to offset and 51 to directory.
Status check_limits(const std::vector<ZipEntry>& entries) {
  if (entries.size() > kMax16) return Status::failure("zip: too many entries (" + std::to_string(entries.size()) + ")");
  std::uint64_t offset = 0;
  std::uint64_t directory = 0;
  for (const ZipEntry& e : entries) {
    if (e.name.size() > kMax16) return Status::failure("zip: entry name longer than 65535 bytes");
    if (e.data.size() > kMax32) return Status::failure("zip: entry " + e.name + " larger than 4 GiB");
    offset += 30 + e.name.size() + e.data.size();
    directory += 46 + e.name.size();
  }
  // Every local record must start below 4 GiB and the directory's offset and size fit 32 bits.
  if (offset > kMax32 || directory > kMax32) return Status::failure("zip: archive larger than 4 GiB");
  return Status::success();
}

}  // namespace

std::uint32_t zip_crc32(std::string_view data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The running CRC is complemented at both ends; each byte indexes the table with the low byte of
  // crc XOR the input.
  for (unsigned char byte : data) crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

ZipTime zip_time(int year, int month, int day, int hour, int minute, int second) {
  // A time before 1980 is held as month 1, day 1, time 0; the date field cannot go earlier.
  if (year < 1980) return {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
  // After 2107 it is held as 23:59:58 (29 two-second steps) on year offset 127, month 12, day 31.
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  // Seconds are halved, so odd seconds round down: 14:30:07 gives 14<<11 | 30<<5 | 3 = 29635.
  return {static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2),
          static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day)};
}

Status write_zip_records(const std::vector<ZipEntry>& entries, ZipTime written, const ZipSink& sink) {
  // Runs before any sink call, so a failing limit leaves nothing written.
  if (Status limits = check_limits(entries); !limits.ok()) return limits;
  std::string directory;
  std::uint64_t offset = 0;
  for (const ZipEntry& e : entries) {
    const std::uint32_t crc = zip_crc32(e.data);
    const std::uint16_t flags = name_flags(e.name);
    std::string local;
    local.reserve(30 + e.name.size() + e.data.size());
    put32(local, 0x04034B50);
    put16(local, 20);  // version needed
    put16(local, flags);
    put16(local, 0);  // stored
    put16(local, written.time);
    put16(local, written.date);
    put32(local, crc);
    // The compressed and uncompressed sizes are equal because the entry is stored.
    put32(local, e.data.size());
    put32(local, e.data.size());
    put16(local, e.name.size());
    put16(local, 0);  // extra
    local += e.name;
    local += e.data;
    // A sink failure returns at once, leaving the archive without its directory and end record.
    if (Status s = sink(local); !s.ok()) return s;

    put32(directory, 0x02014B50);
    put16(directory, 20);  // made by
    put16(directory, 20);  // needed
    put16(directory, flags);
    put16(directory, 0);  // stored
    put16(directory, written.time);
    put16(directory, written.date);
    put32(directory, crc);
    put32(directory, e.data.size());
    put32(directory, e.data.size());
    put16(directory, e.name.size());
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    // The offset of this entry's local record is the sum of the sizes of all the local records
    // before it.
    put32(directory, offset);
    directory += e.name;
    offset += local.size();
  }
  if (Status s = sink(directory); !s.ok()) return s;
  std::string end;
  put32(end, 0x06054B50);
  // The disk numbers are zero: the archive is one piece.
  put16(end, 0);
  put16(end, 0);
  // The entry count fits 16 bits because check_limits refused more than 65535.
  put16(end, entries.size());
  put16(end, entries.size());
  put32(end, directory.size());
  // After the loop, offset is where the directory begins, right after the last local record.
  put32(end, offset);
  put16(end, 0);
  return sink(end);
}

}  // namespace tarnel
