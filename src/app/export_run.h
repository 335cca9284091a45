#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/zip_manager.h"
#include "common/progress.h"

namespace kvr {

struct TExportOptions {
  bool keepWorkFolders = false;  // leave both working folders on disk after the run
  // Empty: the package is written from the case file itself. Otherwise the 7-Zip program
  // (a path, or a name looked up on the PATH) that packs the unpacked package folder, as the
  // classic exporter did.
  std::string archiverPath;
  std::chrono::seconds archiverTimeout = ArchiverTimeout;  // then 7-Zip is stopped, the run fails
  TProgressSink progress;                                  // may be empty
  // A stop requested here ends the run as failed and cancelled: the destination stays
  // untouched and the working folders are removed as after any other run.
  std::stop_token stop;
  // Largest total the case may unpack to, in bytes; 0: the default rules (see TIntakeOptions).
  uint64_t maxUnpackedSize = 0;
  // Receives warnings: parts of the case left out or replaced. They are not log lines (the
  // log stays as it is); kvr-export prints them to standard error. May be empty.
  TLogSink warn;
  // Test seam: the finished package under its temporary name, before it is read back and
  // renamed over the destination.
  TArchiveWritten onArchiveWritten;
  // Called once the new package has replaced the destination, within the one step that a stop
  // cannot split (TUnsplitStep) with the rename and the checksum file. From then on the run
  // succeeds whatever follows: a stop is no longer taken, and what fails afterwards only warns.
  // Called on the run's thread; must be quick and not block; may be empty.
  std::function<void()> packageInPlace;
  // Threads that deflate the package written from the case file; 0: one per core.
  unsigned deflateThreads = 0;
};

struct TExportResult {
  bool inputFound = false;       // the source file existed
  bool success = false;          // the destination holds the new package
  bool cancelled = false;        // the run ended because a stop was requested
  std::string error;             // why the export failed, empty on success
  std::string sourceWorkFolder;  // where the case was unpacked (gone unless kept)
  std::string exportWorkFolder;  // where the package was assembled (gone unless kept)
  // SHA-256 (lower-case hex) of the case file as it was read, and of the package written; empty
  // when not known (the source was not read whole, or no package was written).
  std::string sourceSha256;
  std::string packageSha256;
  // What the package holds: profiles and postings written to export.js, media files of the case.
  uint64_t profiles = 0;
  uint64_t postings = 0;
  uint64_t mediaFiles = 0;
  // The checksum file written beside the package (DEST.sha256, for `sha256sum -c`); empty when
  // none was written. A failed run leaves an existing one alone.
  std::string checksumFile;
};

// One export run: unpacks the case file `source`, upgrades and reads its database and writes
// the export package to `destination`. Never throws: failures become log lines and the
// result. Refused before any work: a destination whose files (CheckRunFiles) would overwrite
// the case file. The case file must stay as it was while it is read: a case file replaced or
// written to meanwhile fails the run.
TExportResult RunExport(const std::string& source, const std::string& destination,
                        const TLogSink& log, const TExportOptions& options = {});

}  // namespace kvr
