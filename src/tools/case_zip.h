#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"

namespace kvr {

// The zip writer of the tools, tests and fuzz targets: plain case files as the collecting
// application writes them. Hostile archives (links, encryption, foreign attributes) are made
// by the tests that need them.
struct TZipWriteEntry {
  enum TMethod { Default, FastDeflate, Store };  // Default: libzip's own deflate
  std::string name;
  std::string bytes;           // the content, unless `file` is given
  std::filesystem::path file;  // read while the archive is written
  TMethod method = Default;
};

// Writes the entries in the given order into a new zip at `zipPath` (replacing it). With
// `entryTime`, every entry gets that time and the attributes of a Unix regular file, so equal
// inputs give equal archives. Raises EKVRError.
void WriteZipEntries(const std::filesystem::path& zipPath,
                     const std::vector<TZipWriteEntry>& entries,
                     std::optional<TDateTime> entryTime = std::nullopt);

struct TCaseZipEntry {
  std::string name;  // entry name in the archive, no folder
  std::filesystem::path file;
  bool compress = true;  // media are stored as they are, like the collecting application
};

// A case file of files on disk: fast deflate or stored, fixed times and attributes.
void WriteCaseZip(const std::filesystem::path& zipPath, const std::vector<TCaseZipEntry>& entries,
                  TDateTime entryTime);

}  // namespace kvr
