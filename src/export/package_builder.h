#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "archive/zip_manager.h"
#include "casedb/database_stamp.h"
#include "common/network_code.h"
#include "common/progress.h"

namespace kvr {

class TDatenbank;
class TFolderIndex;

struct TPackageOptions {
  std::string archiverPath;                                // the 7-Zip executable to use
  std::chrono::seconds archiverTimeout = ArchiverTimeout;  // how long 7-Zip may take
  TProgressSink progress;                                  // may be empty
  TLogSink log;                      // may be empty; told when the package is incomplete
  std::stop_token stop;              // a requested stop raises ECancelled; nothing is archived then
  TArchiveWritten onArchiveWritten;  // the finished archive before it is read back; may be empty
  TArchivePlaced onPlaced;           // the package has replaced the destination (see MoveIntoPlace)
  // The working copy of the case database as unpacked, before anything opened it: whether the
  // upgrade changed it is then told from its header instead of a read of the whole file.
  std::filesystem::path unpackedDatabase;
  std::optional<TDatabaseStamp> unpackedDatabaseStamp;
  unsigned deflateThreads = 0;  // threads that deflate the in-process package; 0: one per core
};

// What the package tells of its case: the project values of the case database and the
// product identifier (the first line of meta.txt) with its network code.
struct TCaseValues {
  std::string projectName;
  std::string examiner;
  std::string caseNumber;
  std::string productIdentifier;
  TNetworkCode networkCode = TNetworkCode::Unknown;
};

// What a package holds, and the hashes known of it.
struct TPackageResult {
  // Lower-case hex SHA-256 of the case file as read while its files were copied (only when
  // the package is written from the case file itself), and of the package written.
  std::string sourceSha256;
  std::string packageSha256;
  uint64_t profiles = 0;    // profiles written to export.js
  uint64_t postings = 0;    // postings written to export.js
  uint64_t mediaFiles = 0;  // files in the package's media folder
};

// Where the package of a failed build goes: beside the destination, ".incomplete" put before
// the destination's extension ("out.kvrmeridon" -> "out.incomplete.kvrmeridon", "a.b.zip" ->
// "a.b.incomplete.zip"), or appended when the name has no extension ("out" ->
// "out.incomplete", ".kvrmeridon" -> ".kvrmeridon.incomplete").
std::string IncompletePackagePath(const std::string& DestinationFile);

// Builds the export package in ExportFolder from the unpacked case in SourceFolder and its
// opened database, then compresses ExportFolder into DestinationFile with 7-Zip. After an
// error while building, what was built is still compressed, but into
// IncompletePackagePath(DestinationFile) (the log names it) and DestinationFile stays as it
// was; that error is then raised again. Archiver failures raise EArchiverError.
TPackageResult BuildExportPackage(TDatenbank& Database, const std::string& SourceFolder,
                                  const std::string& ExportFolder,
                                  const std::string& DestinationFile, const TCaseValues& CaseValues,
                                  const TPackageOptions& options);

// Builds the same package as BuildExportPackage, but as a zip archive written while it is built,
// from the case file itself: CaseFiles are the files the case unpacks to, each tagged with the
// index of the archive entry in CaseFile that holds its bytes; their folder (CaseFiles.Folder())
// holds the unpacked database, opened as Database, and meta.txt. Files are copied with their
// compressed bytes as the case holds them; the database is compressed anew only when it differs
// from its entry. The archive is built beside DestinationFile, read back and checked, and only
// then renamed over it. After an error while building, the package as far as it got (without
// the data files) goes to IncompletePackagePath(DestinationFile) instead and the error is
// raised again; a case entry whose data do not match its CRC-32 and size raises
// EZipEntryDamaged without that. A package that does not read back raises EZipError.
// ExportFolder takes temporary files.
TPackageResult BuildExportPackageFromCaseFile(TDatenbank& Database, const TFolderIndex& CaseFiles,
                                              const std::string& CaseFile,
                                              const std::string& ExportFolder,
                                              const std::string& DestinationFile,
                                              const TCaseValues& CaseValues,
                                              const TPackageOptions& options);

}  // namespace kvr
