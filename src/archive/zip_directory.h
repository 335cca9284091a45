#pragma once

// The central directory of a zip archive read by hand, for the one thing libzip does not tell:
// where each entry's local header lies. Callers cross-check every record with libzip's view.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvr::zipformat {

struct TDirectoryRecord {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localHeaderOffset = 0;
};

// Reads the directory of the archive open as `fd` (`path` names it in errors; EZipError on a
// directory that does not fit the file). Records in directory order.
std::vector<TDirectoryRecord> ReadCentralDirectory(int fd, const std::filesystem::path& path);

}  // namespace kvr::zipformat
