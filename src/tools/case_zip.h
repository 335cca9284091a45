#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/datetime.h"

namespace kvr {

struct TCaseZipEntry {
  std::string name;  // entry name in the archive, no folder
  std::filesystem::path file;
  bool compress = true;  // media are stored as they are, like the collecting application
};

// Writes the entries in the given order into a new zip at `zipPath` (replacing it). Entry
// times and attributes are fixed, so equal inputs give equal archives. Raises EKVRError.
void WriteCaseZip(const std::filesystem::path& zipPath, const std::vector<TCaseZipEntry>& entries,
                  TDateTime entryTime);

}  // namespace kvr
