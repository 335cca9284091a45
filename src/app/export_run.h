#pragma once

#include <functional>
#include <string>

namespace kvr {

// Receives the run's log lines, one at a time, in order.
using TLogSink = std::function<void(const std::string& line)>;

// Progress of a long run: `current` of `total` profiles (total 0 while unknown) and a short
// description of the step.
struct TExportProgress {
  int current = 0;
  int total = 0;
  std::string step;
};
using TProgressSink = std::function<void(const TExportProgress&)>;

struct TExportOptions {
  bool keepWorkFolders = false;  // leave both working folders on disk after the run
  std::string archiverPath;      // empty: look the archiver up (FindArchiver)
  TProgressSink progress;        // may be empty
};

struct TExportResult {
  bool inputFound = false;  // the source file existed
  bool success = false;     // the destination holds the new package
  std::string error;        // why the export failed, empty on success
};

// One export run: unpacks the case file `source`, upgrades and reads its database and writes
// the export package to `destination`. Never throws: failures become log lines and the
// result.
TExportResult RunExport(const std::string& source, const std::string& destination,
                        const TLogSink& log, const TExportOptions& options = {});

}  // namespace kvr
