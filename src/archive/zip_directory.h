#pragma once

// The central directory and the local headers of a zip archive read by hand: for the one thing
// libzip does not tell, where each entry's data lie (callers cross-check every record with
// libzip's view), and for the check of an archive someone else made, which trusts nothing in it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kvr {
class THashingReader;
}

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

// The directory of the archive open as `fd`; EZipError naming `path` on a directory that does
// not fit the file.
TCentralDirectory ReadCentralDirectory(int fd, const std::filesystem::path& path);

// A local header as read; sizes at their 32-bit limit are taken from its zip64 field, which
// holds both of them or only the one that needs it.
struct TLocalHeader {
  std::string name;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  bool hasZip64 = false;
};

// Reads the local header where `file` stands, none of which may reach `end` (where the entries'
// part of the file ends), and leaves `file` at the entry's data. Empty when it was read, else
// what is wrong ("there is no local header at offset 12"); `file` then stands inside it.
std::string ReadLocalHeader(THashingReader& file, uint64_t end, TLocalHeader& header);

}  // namespace kvr::zipformat
