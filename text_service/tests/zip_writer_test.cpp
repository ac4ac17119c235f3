// The stored ZIP writer: its exact layout, and archives that real readers
// (Python's zipfile and Info-ZIP's unzip) open and verify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "feedback/zip_writer.h"

namespace tarnel {
namespace {

// 2026-12-13 10:54:07, held as 10:54:06.
const ZipTime kWritten = zip_time(2026, 12, 13, 10, 54, 7);

std::string archive_of(const std::vector<ZipEntry>& entries, std::vector<std::size_t>* writes = nullptr) {
  std::string out;
  const Status s = write_zip_records(entries, kWritten, [&](std::string_view bytes) {
    out.append(bytes);
    if (writes) writes->push_back(bytes.size());
    return Status::success();
  });
  EXPECT_TRUE(s.ok()) << s.error();
  return out;
}

std::uint32_t u32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

#ifndef _WIN32
// Real readers run on the build machine, not under Wine.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/tarnel_zip_XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

struct Outcome {
  int code;
  std::string out;
};
Outcome run_command(const std::string& command) {
  Outcome r{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.code = pclose(p);
  return r;
}

// Every entry as Python's zipfile reads it: name, size, crc, data hex; and testzip's verdict.
std::string python_listing(const std::string& path) {
  const std::string script =
      "import sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist(): print(i.filename, i.file_size, '%08x' % i.CRC, z.read(i).hex(), i.flag_bits, i.date_time)\n"
      "print('bad:', z.testzip())\n";
  return run_command("python3 -c \"" + script + "\" " + path).out;
}

#endif

TEST(ZipWriter, Crc32OfKnownTexts) {
  EXPECT_EQ(zip_crc32(""), 0u);
  EXPECT_EQ(zip_crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(zip_crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(ZipWriter, TimesInTheHeadersForm) {
  struct Case {
    int year, month, day, hour, minute, second;
    ZipTime held;
  } cases[] = {
      {2026, 12, 13, 10, 54, 7, {10 << 11 | 54 << 5 | 3, 46 << 9 | 12 << 5 | 13}},
      {1980, 1, 1, 0, 0, 0, {0, 1 << 5 | 1}},
      {2107, 12, 31, 23, 59, 59, {23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31}},
      {1970, 1, 1, 0, 0, 0, {0, 1 << 5 | 1}},  // before the range: its first day
      {2200, 6, 1, 12, 0, 0, {23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31}},
  };
  for (const Case& c : cases) {
    const ZipTime t = zip_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(t.time, c.held.time) << c.year;
    EXPECT_EQ(t.date, c.held.date) << c.year;
  }
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  std::vector<std::size_t> writes;
  const std::string zip = archive_of({}, &writes);
  ASSERT_EQ(zip.size(), 22u);
  EXPECT_EQ(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
#ifndef _WIN32
  TempFile file(zip);
  EXPECT_EQ(python_listing(file.path), "bad: None\n");
  const Outcome unzip = run_command("unzip -t " + file.path);
  EXPECT_NE(unzip.out.find("zipfile is empty"), std::string::npos) << unzip.out;
#endif
}

TEST(ZipWriter, LayoutOfHeadersDirectoryAndEndRecord) {
  const std::vector<ZipEntry> entries = {
      {"description.txt", "(no description - pack via IME menu)"},  // 15-byte name, 36 bytes
      {"empty.txt", ""},
      {"logs/a.txt", "line\r\n"},
  };
  std::vector<std::size_t> writes;
  const std::string zip = archive_of(entries, &writes);
  // One write per local record, one for the directory, one for the end record.
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0], 81u);
  const std::size_t locals = 81 + (30 + 9) + (30 + 10 + 6);
  const std::size_t directory = 61 + (46 + 9) + (46 + 10);
  EXPECT_EQ(writes[3], directory);
  EXPECT_EQ(zip.size(), locals + directory + 22);

  // First local header.
  EXPECT_EQ(u32(zip, 0), 0x04034B50u);
  EXPECT_EQ(u16(zip, 4), 20);
  EXPECT_EQ(u16(zip, 6), 0);   // flags
  EXPECT_EQ(u16(zip, 8), 0);   // stored
  EXPECT_EQ(u16(zip, 10), kWritten.time);
  EXPECT_EQ(u16(zip, 12), kWritten.date);
  EXPECT_EQ(u32(zip, 14), zip_crc32(entries[0].data));
  EXPECT_EQ(u32(zip, 18), 36u);
  EXPECT_EQ(u32(zip, 22), 36u);
  EXPECT_EQ(u16(zip, 26), 15);
  EXPECT_EQ(u16(zip, 28), 0);
  EXPECT_EQ(zip.substr(30, 15), "description.txt");
  // The empty entry: CRC and sizes 0.
  EXPECT_EQ(u32(zip, 81 + 14), 0u);
  EXPECT_EQ(u32(zip, 81 + 18), 0u);

  // Central records: offsets of the local records, the times, zero attributes.
  const std::size_t c0 = locals;
  EXPECT_EQ(u32(zip, c0), 0x02014B50u);
  EXPECT_EQ(u16(zip, c0 + 4), 20);
  EXPECT_EQ(u16(zip, c0 + 6), 20);
  EXPECT_EQ(u16(zip, c0 + 12), kWritten.time);
  EXPECT_EQ(u16(zip, c0 + 14), kWritten.date);
  EXPECT_EQ(u32(zip, c0 + 38), 0u);
  EXPECT_EQ(u32(zip, c0 + 42), 0u);
  const std::size_t c2 = c0 + 61 + 55;
  EXPECT_EQ(zip.substr(c2 + 46, 10), "logs/a.txt");
  EXPECT_EQ(u32(zip, c2 + 42), 81u + 39u);

  // End record: both counts, the directory's size and offset.
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(u32(zip, end), 0x06054B50u);
  EXPECT_EQ(u16(zip, end + 8), 3);
  EXPECT_EQ(u16(zip, end + 10), 3);
  EXPECT_EQ(u32(zip, end + 12), directory);
  EXPECT_EQ(u32(zip, end + 16), locals);
  EXPECT_EQ(u16(zip, end + 20), 0);
}

#ifndef _WIN32
TEST(ZipWriter, RealReadersOpenAndVerifyTheArchive) {
  const std::string big(300000, 'x');
  const std::vector<ZipEntry> entries = {
      {"description.txt", "(no description - pack via IME menu)"},
      {"empty.txt", ""},
      {"logs/tarnel_dll_log.txt", big + "\xE4\xBD\xA0"},
      {"说明/日志.txt", "你好"},
  };
  TempFile file(archive_of(entries));
  const std::string listing = python_listing(file.path);
  EXPECT_NE(listing.find("description.txt 36 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("empty.txt 0 00000000  0 (2026, 12, 13, 10, 54, 6)"), std::string::npos) << listing;
  // A name beyond ASCII is read back as written (flag 0x800 says UTF-8).
  EXPECT_NE(listing.find("说明/日志.txt 6 "), std::string::npos) << listing;
  EXPECT_NE(listing.find(" e4bda0e5a5bd 2048 "), std::string::npos) << listing;
  EXPECT_NE(listing.find("bad: None\n"), std::string::npos) << listing;

  const Outcome unzip = run_command("unzip -t " + file.path);
  EXPECT_EQ(unzip.code, 0) << unzip.out;
  EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
  // Info-ZIP shows names of a DOS-made archive through a code-page mapping of its own,
  // so only its verdict on the four entries is looked at here.
  std::size_t oks = 0;
  for (std::size_t at = unzip.out.find(" OK\n"); at != std::string::npos; at = unzip.out.find(" OK\n", at + 1)) ++oks;
  EXPECT_EQ(oks, 4u) << unzip.out;
}
#endif

TEST(ZipWriter, FailuresStopTheWriting) {
  // A sink failure ends the writer at once and is returned.
  int calls = 0;
  const Status failed = write_zip_records({{"a", "1"}, {"b", "2"}}, kWritten, [&](std::string_view) {
    ++calls;
    return Status::failure("disk full");
  });
  EXPECT_EQ(failed.error(), "disk full");
  EXPECT_EQ(calls, 1);

  // A name the format cannot hold fails before anything is written.
  calls = 0;
  const Status too_long = write_zip_records({{std::string(65536, 'n'), ""}}, kWritten, [&](std::string_view) {
    ++calls;
    return Status::success();
  });
  EXPECT_FALSE(too_long.ok());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tarnel
