// Stored (uncompressed) ZIP archives: local records, central directory and end
// record, every entry stamped with the local time it was written, and no extra
// fields, comments or ZIP64 records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnel {

struct ZipEntry {
  std::string name;  // "/" separates folders; UTF-8
  std::string data;
};

// CRC-32 of the ZIP format (reflected 0xEDB88320, initial and final complement).
std::uint32_t zip_crc32(std::string_view data);

// A local time in the headers' MS-DOS form: two-second steps, years 1980 to
// 2107 (a time outside them is held as the nearest end of that range).
struct ZipTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
ZipTime zip_time(int year, int month, int day, int hour, int minute, int second);

// Receives the archive's bytes: one call per local record, one for the central
// directory, one for the end record. A failure ends the writing.
using ZipSink = std::function<Status(std::string_view bytes)>;

// Writes the archive of the entries, in their order, to the sink. Entries the
// format cannot hold (a name over 65535 bytes, data over 4 GiB - 1, more than
// 65535 entries, an archive over 4 GiB) fail before anything is written.
Status write_zip_records(const std::vector<ZipEntry>& entries, ZipTime written, const ZipSink& sink);

}  // namespace tarnel
