#pragma once

// The central directory of a zip archive read by hand: for the one thing libzip does not tell,
// where each entry's local header lies (callers cross-check every record with libzip's view),
// and for the check of an archive someone else made, which trusts nothing in it.

#include <cstdint>
#include <filesystem>
#include <functional>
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
  bool isFolder() const { return !name.empty() && name.back() == '/'; }
};

struct TCentralDirectory {
  std::vector<TDirectoryRecord> records;  // in directory order
  uint64_t offset = 0;                    // where it begins: the entries lie before it
};

// Reads the end records and the central directory of the archive open as `fd` (`fileSize`
// bytes; `path` names it in errors), in pieces and only what lies inside the file, whatever
// its records claim. Tells `problem` of each thing that does not fit; false when the directory
// cannot be read at all. A failing read raises EZipError.
bool ScanCentralDirectory(int fd, uint64_t fileSize, const std::filesystem::path& path,
                          TCentralDirectory& directory,
                          const std::function<void(const std::string& problem)>& problem);

// The records of the directory of the archive open as `fd`, in directory order; EZipError
// naming `path` on a directory that does not fit the file.
std::vector<TDirectoryRecord> ReadCentralDirectory(int fd, const std::filesystem::path& path);

}  // namespace kvr::zipformat
