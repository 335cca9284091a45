/*
 * Builds, writes and reads the JSON lines of an export report. MakeExportRecord turns a run's
 * result into a TExportRecord, ExportRecordJson writes it as one line with its paths in RecordPath
 * form, and ParseExportRecord reads such a line back through PathOfRecord. AppendReportLine opens,
 * appends and closes the report on each call, while TReportFile opens it once in its constructor,
 * sets room aside and appends through the same AppendLine. Both open through OpenReport, which
 * refuses a report that is no regular file.
 */
#include "app/export_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "app/output_guard.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/unicode.h"
#include "common/workfolder.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// Marks an encoded path: PathOfRecord decodes only text that starts with it.
constexpr std::string_view FileUrlPrefix = "file://";
// What is set aside in a report for one record: far more than a record without warnings takes.
constexpr uint64_t RecordRoom = 16 << 10;

// Only these bytes are copied as they are; "%" is not among them, so a literal "%" is written
// "%25" and decoding cannot mistake it for an escape.
bool IsPlainUrlByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// -1 for anything but a hex digit; PathOfRecord then keeps a malformed escape as literal text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

EKVRError CannotAppend(const std::string& reportFile, int error) {
  return EKVRError("cannot append to the report \"" + reportFile + "\": " + std::strerror(error));
}

// Opens the report for appending, created when missing; never waits for a reader of a pipe.
// A report that is no regular file raises ERefusedPath, any other failure EKVRError.
int OpenReport(const std::string& reportFile) {
  const auto refuse = [&] {
    return ERefusedPath("the report \"" + reportFile +
                        "\" is not a regular file: a record is appended to a file only");
  };
  platform::TFileState state;
  // An existing non-regular path is refused before it is opened; the check on the descriptor below
  // catches one put there between this check and the open.
  if (platform::FileStateOf(reportFile, state) && !state.regular) throw refuse();
  const int fd = platform::OpenFile(
      reportFile,
      platform::OpenWrite | platform::OpenAppend | platform::OpenCreate | platform::OpenNoWait,
      0644);
  if (fd < 0) throw CannotAppend(reportFile, errno);
  if (!platform::IsRegularFile(fd)) {
    platform::CloseFile(fd);
    throw refuse();
  }
  return fd;
}

// Appends the line with one write (appending puts it whole at the end). Only a full disk ends
// it early; the rest then follows, as nothing better can be done.
void AppendLine(int fd, const std::string& reportFile, std::string_view recordJson) {
  std::string line(recordJson);
  line += '\n';
  if (!WriteAll(fd, line)) throw CannotAppend(reportFile, errno);
}

// Sets room for a record aside beyond the end of the report: a failure to do so (no room, a
// file size limit) raises EKVRError; a file system that cannot set room aside is let be.
void ReserveRecordRoom(int fd, const std::string& reportFile) {
  // The room starts at the report's current size, so it lies beyond the end of what is already
  // written.
  uint64_t size = 0;
  if (!platform::FileSize(fd, size)) throw CannotAppend(reportFile, errno);
  if (platform::ReserveRoom(fd, size, RecordRoom) != 0) throw CannotAppend(reportFile, errno);
}

const char* StatusOf(const TExportResult& result) {
  if (result.success) return StatusOk;
  return result.cancelled ? StatusStopped : StatusFailed;
}

}  // namespace

TExportRecord MakeExportRecord(const std::string& caseFile, const std::string& package,
                               const TExportResult& result, double seconds,
                               std::vector<std::string> warnings) {
  TExportRecord record;
  record.caseFile = AbsolutePath(caseFile);
  record.package = AbsolutePath(package);
  record.status = StatusOf(result);
  // A failed or stopped run keeps its source hash but leaves the error only on failure, and the
  // package hash and counts stay empty or zero.
  record.error = result.success ? std::string() : result.error;
  // Clamped at zero and rounded to milliseconds: 1.23456 gives 1234.56, rounded 1235, so 1.235;
  // -0.5 gives 0.
  record.seconds = std::round(std::max(seconds, 0.0) * 1000) / 1000;
  record.sourceSha256 = result.sourceSha256;
  record.packageSha256 = result.success ? result.packageSha256 : std::string();
  if (result.success) {
    record.profiles = result.profiles;
    record.postings = result.postings;
    record.mediaFiles = result.mediaFiles;
  }
  record.warnings = std::move(warnings);
  return record;
}

std::string RecordPath(const std::string& path) {
  // UTF-8 first: Windows cannot turn other bytes into a path.
  if (IsValidUtf8(path) && Utf8Path(path).is_absolute()) return path;
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string url(FileUrlPrefix);
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlainUrlByte(byte)) {
      url += c;
    } else {
      url += '%';
      // High nibble, then low: a space (0x20) becomes "%20", the byte 0xE9 becomes "%E9".
      url += Hex[byte >> 4];
      url += Hex[byte & 15];
    }
  }
  return url;
}

std::string PathOfRecord(std::string_view text) {
  // Text without the prefix is a plain path and comes back unchanged.
  if (text.substr(0, FileUrlPrefix.size()) != FileUrlPrefix) return std::string(text);
  std::string path;
  for (size_t i = FileUrlPrefix.size(); i < text.size(); ++i) {
    // An escape needs both digits inside the text: a trailing "%2" or a "%G1" is kept byte for
    // byte.
    const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      path += text[i];
      continue;
    }
    // "%41" gives 'A'; the two digits are then skipped.
    path += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return path;
}

std::string ExportRecordJson(const TExportRecord& record) {
  TJSONObject object = TJSONObject::object();
  object["case"] = RecordPath(record.caseFile);
  object["package"] = RecordPath(record.package);
  object["status"] = record.status;
  object["error"] = record.error;
  object["seconds"] = record.seconds;
  object["sourceSha256"] = record.sourceSha256;
  object["packageSha256"] = record.packageSha256;
  object["profiles"] = record.profiles;
  object["postings"] = record.postings;
  object["mediaFiles"] = record.mediaFiles;
  object["warnings"] = record.warnings;
  // Indent -1 gives one line with no line break; the replace handler turns bytes that are not
  // UTF-8 into U+FFFD instead of throwing.
  return object.dump(-1, ' ', false, TJSONObject::error_handler_t::replace);
}

TExportRecord ParseExportRecord(std::string_view line) {
  try {
    // A missing key or a value of the wrong type throws a JSON exception, which the catch below
    // turns into EKVRError.
    const TJSONObject object = ParseJson(line);
    TExportRecord record;
    record.caseFile = PathOfRecord(object.at("case").get<std::string>());
    record.package = PathOfRecord(object.at("package").get<std::string>());
    record.status = object.at("status").get<std::string>();
    record.error = object.at("error").get<std::string>();
    record.seconds = object.at("seconds").get<double>();
    record.sourceSha256 = object.at("sourceSha256").get<std::string>();
    record.packageSha256 = object.at("packageSha256").get<std::string>();
    record.profiles = object.at("profiles").get<uint64_t>();
    record.postings = object.at("postings").get<uint64_t>();
    record.mediaFiles = object.at("mediaFiles").get<uint64_t>();
    record.warnings = object.at("warnings").get<std::vector<std::string>>();
    return record;
  } catch (const TJSONObject::exception& e) {
    throw EKVRError(std::string("not an export record: ") + e.what());
  }
}

void AppendReportLine(const std::string& reportFile, std::string_view recordJson) {
  const int fd = OpenReport(reportFile);
  try {
    AppendLine(fd, reportFile, recordJson);
  } catch (const EKVRError&) {
    // The descriptor is closed before the error goes on, so a failed write leaves no open file
    // behind.
    platform::CloseFile(fd);
    throw;
  }
  // A failing close also fails the append.
  if (platform::CloseFile(fd) != 0) throw CannotAppend(reportFile, errno);
}

// FPath is declared before FFd, so it is already set when OpenReport reads it.
TReportFile::TReportFile(std::string path) : FPath(std::move(path)), FFd(OpenReport(FPath)) {
  try {
    ReserveRecordRoom(FFd, FPath);
  } catch (const EKVRError&) {
    // A constructor that throws runs no destructor, so the descriptor is closed here.
    platform::CloseFile(FFd);
    throw;
  }
}

TReportFile::~TReportFile() { platform::CloseFile(FFd); }

// Each append is one write on the descriptor opened for appending, into the room set aside at
// construction.
void TReportFile::Append(std::string_view recordJson) { AppendLine(FFd, FPath, recordJson); }

}  // namespace kvr
