#pragma once

// Zip archives read as a streaming reader reads them, and their records laid side by side for
// comparing one writer's layout with another's.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kvr::testing {

// One entry as its local header gives it.
struct TStreamedEntry {
  uint64_t offset = 0;
  std::string name;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;  // from the zip64 field where the header holds 0xFFFFFFFF
  uint64_t size = 0;
  bool hasZip64 = false;           // the header holds a zip64 field
  std::vector<uint16_t> extraIds;  // every extra field of the header, in order
};

struct TStreamedRead {
  std::vector<TStreamedEntry> entries;
  uint64_t end = 0;   // where the walk stopped: the first record that is no local header
  std::string error;  // why an entry could not be read; empty when every one was
};

// Reads `path` as Java's ZipInputStream does, without the central directory: local header
// after local header from the start of the file, each entry's data taken by the sizes in its
// header (the zip64 field when a size is 0xFFFFFFFF). An entry with a data descriptor (flag
// bit 3) ends the walk with an error: its header holds no sizes. With `readData`, every
// entry's data are read too (deflated data inflated) and must end where the header says, with
// its size and CRC-32.
TStreamedRead ReadAsStream(const std::filesystem::path& path, bool readData = true);

// What a reader needs to know of one entry, from its local header and its central directory
// record, for comparing archives by layout: the fields that say how the entry is stored, never
// its bytes or times.
struct TEntryLayout {
  uint16_t method = 0;
  uint16_t localVersion = 0, centralVersion = 0;
  uint16_t localFlags = 0, centralFlags = 0;
  bool hasLocalSizes = false;  // the local header holds the CRC-32 and sizes
  std::vector<uint16_t> localExtraIds, centralExtraIds;
  std::vector<uint64_t> localZip64, centralZip64;  // the zip64 fields' values
  bool operator==(const TEntryLayout&) const = default;
};
struct TArchiveLayout {
  std::map<std::string, TEntryLayout> entries;
  bool hasZip64EndRecords = false;
  uint16_t zip64MadeBy = 0, zip64Needed = 0;  // of the zip64 end record
  uint64_t endRecordCount = 0;                // the entry count of the plain end record
  uint64_t endRecordOffset = 0;               // its directory offset
};
// The layout of the archive at `path`, read by hand.
TArchiveLayout LayoutOf(const std::filesystem::path& path);

}  // namespace kvr::testing
