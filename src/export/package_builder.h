#pragma once

#include <cstdint>
#include <string>

#include "common/progress.h"

namespace kvr {

class TDatenbank;

struct TPackageOptions {
  std::string archiverPath;  // the 7-Zip executable to use
  TProgressSink progress;    // may be empty
  TLogSink log;              // may be empty; told when the package is incomplete
  std::stop_token stop;      // a requested stop raises ECancelled; nothing is archived then
};

// Builds the export package in ExportFolder from the unpacked case in SourceFolder and its
// opened database, then compresses ExportFolder into DestinationFile. The archive step runs
// also after an error while building; that error is then raised again (the package is
// incomplete). Archiver failures raise EArchiverError.
void BuildExportPackage(TDatenbank& Database, const std::string& SourceFolder,
                        const std::string& ExportFolder, const std::string& DestinationFile,
                        const std::string& ProjectName, const std::string& Examiner,
                        const std::string& CaseNumber, const std::string& ProductIdentifier,
                        uint8_t NetworkCode, const TPackageOptions& options);

}  // namespace kvr
