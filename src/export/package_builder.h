#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "archive/zip_manager.h"
#include "common/progress.h"

namespace kvr {

class TDatenbank;

// What a package holds, counted as it is written.
struct TPackageCounts {
  uint64_t profiles = 0;    // profiles written to export.js
  uint64_t postings = 0;    // postings written to export.js
  uint64_t mediaFiles = 0;  // files written to media/
};

struct TPackageOptions {
  std::string archiverPath;                                // the 7-Zip executable to use
  std::chrono::seconds archiverTimeout = ArchiverTimeout;  // how long 7-Zip may take
  TProgressSink progress;                                  // may be empty
  TLogSink log;                      // may be empty; told when the package is incomplete
  std::stop_token stop;              // a requested stop raises ECancelled; nothing is archived then
  TPackageCounts* counts = nullptr;  // may be null; counted up, not reset
};

// Where the package of a failed build goes: beside the destination, ".incomplete" put before
// the destination's extension ("out.kvrmeridon" -> "out.incomplete.kvrmeridon", "a.b.zip" ->
// "a.b.incomplete.zip"), or appended when the name has no extension ("out" ->
// "out.incomplete", ".kvrmeridon" -> ".kvrmeridon.incomplete").
std::string IncompletePackagePath(const std::string& DestinationFile);

// Builds the export package in ExportFolder from the unpacked case in SourceFolder and its
// opened database, then compresses ExportFolder into DestinationFile. After an error while
// building, what was built is still compressed, but into IncompletePackagePath(DestinationFile)
// (the log names it) and DestinationFile stays as it was; that error is then raised again.
// Archiver failures raise EArchiverError.
void BuildExportPackage(TDatenbank& Database, const std::string& SourceFolder,
                        const std::string& ExportFolder, const std::string& DestinationFile,
                        const std::string& ProjectName, const std::string& Examiner,
                        const std::string& CaseNumber, const std::string& ProductIdentifier,
                        uint8_t NetworkCode, const TPackageOptions& options);

}  // namespace kvr
