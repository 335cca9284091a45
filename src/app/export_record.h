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
// "case" and "package" are written in the form of RecordPath, so that any path reads back.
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

// A path as a record holds it: the path itself when it is valid UTF-8 and absolute (it begins
// with "/", on Windows with a drive or two backslashes); otherwise a file URL, "file://" + the path
// with every byte but A-Z, a-z, 0-9, "-",
// ".", "_", "~" and "/" written as "%" and two upper-case hex digits. Either form gives the
// path's bytes back (PathOfRecord), and no absolute path is taken for the other.
std::string RecordPath(const std::string& path);

// The path a record's text names: the inverse of RecordPath.
std::string PathOfRecord(std::string_view text);

// One line of JSON, without the line break. Paths as RecordPath writes them; bytes of the
// error and the warnings that are not UTF-8 become U+FFFD.
std::string ExportRecordJson(const TExportRecord& record);

// Reads a line ExportRecordJson wrote; raises EKVRError when it is no such record.
TExportRecord ParseExportRecord(std::string_view line);

// Appends the record line and a line break to the report file (created when missing) with one
// write on a file opened for appending: writers on the same machine appending to the same
// report never cut into each other's lines. Raises EKVRError naming the file.
void AppendReportLine(const std::string& reportFile, std::string_view recordJson);

// The report a single run appends its record to, opened before the run starts, so that a
// report that cannot take the record is refused before any work is done: one that exists and is
// no regular file (a pipe, a device) raises ERefusedPath at once, never waiting for a reader;
// one that cannot be opened for appending, or has no room for a record, raises EKVRError naming
// it. Room for a record is set aside beyond the file's end (where the file system can, without
// growing the file), so that a disk filling up during the run does not keep the record out.
class TReportFile {
 public:
  explicit TReportFile(std::string path);
  ~TReportFile();
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;

  // Appends the record line as AppendReportLine does; raises EKVRError naming the file.
  void Append(std::string_view recordJson);

 private:
  std::string FPath;
  int FFd = -1;
};

}  // namespace kvr
