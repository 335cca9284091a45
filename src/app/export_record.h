#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_run.h"

namespace kvr {

// How one export ended, as records and summary lines name it.
inline constexpr char StatusOk[] = "OK";
inline constexpr char StatusFailed[] = "FAILED";
inline constexpr char StatusStopped[] = "STOPPED";

// The record of one export, as a line of an export report: one JSON object with the keys
// "case", "package", "status", "error", "seconds", "sourceSha256", "packageSha256", "profiles",
// "postings", "mediaFiles" and "warnings", in this order. Single runs, batches and a lab's own
// scheduler write the same lines, so their reports can be put together with `cat`.
struct TExportRecord {
  std::string caseFile;  // absolute
  std::string package;   // absolute
  std::string status;    // StatusOk, StatusFailed or StatusStopped
  std::string error;     // empty when OK
  double seconds = 0;    // how long the export took, to the millisecond
  std::string sourceSha256;
  std::string packageSha256;
  uint64_t profiles = 0;
  uint64_t postings = 0;
  uint64_t mediaFiles = 0;
  std::vector<std::string> warnings;  // parts of the case left out or replaced
};

// The record of a run of `caseFile` into `package` (both made absolute).
TExportRecord MakeExportRecord(const std::string& caseFile, const std::string& package,
                               const TExportResult& result, double seconds,
                               std::vector<std::string> warnings = {});

// One line of JSON, without the line break. Bytes of a path that are not UTF-8 become U+FFFD.
std::string ExportRecordJson(const TExportRecord& record);

// Reads a line ExportRecordJson wrote; raises EKVRError when it is no such record.
TExportRecord ParseExportRecord(std::string_view line);

// Appends the record line and a line break to the report file (created when missing) with one
// write on a file opened for appending: writers on the same machine appending to the same
// report never cut into each other's lines. Raises EKVRError naming the file.
void AppendReportLine(const std::string& reportFile, std::string_view recordJson);

}  // namespace kvr
