#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace kvr {

// One file or folder of a package, by its path inside the package ("data/export.js"; folders
// end with "/", as zip stores them).
struct TPackageEntry {
  std::string name;
  uint64_t size = 0;  // 0 for a folder
};

// The files and folders below `folder`, sorted by name. Links and special files are left out:
// a package holds neither.
std::vector<TPackageEntry> ListPackageFolder(const std::string& folder);

// The entries of the zip archive `zipPath` with their names exactly as stored (no change of
// encoding), sorted by name. Raises EArchiverError when it cannot be read.
std::vector<TPackageEntry> ListPackageArchive(const std::string& zipPath);

// Checks that the archive `zipPath` holds exactly the files and folders below `folder`, with
// the same names and sizes; raises EArchiverError naming the first difference. A requested
// stop raises ECancelled.
void CheckArchiveMatchesFolder(const std::string& zipPath, const std::string& folder,
                               const std::stop_token& stop = {});

}  // namespace kvr
