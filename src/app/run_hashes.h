#pragma once

#include <string>

#include "app/export_run.h"

namespace kvr {

// Stand-in until the archive writer hashes the case file while it reads it and the package
// while it writes it: reads both files once more after a successful run. Fills only the hashes
// the run left empty, so hashes known from the writing itself are kept. A file that cannot be
// read leaves its hash empty.
void FillMissingHashes(TExportResult& result, const std::string& source,
                       const std::string& destination);

// Lower-case hex SHA-256 of a file's bytes; empty when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace kvr
