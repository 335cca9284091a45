#include "app/export_record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/json.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

std::string Absolute(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(Utf8Path(path), ec);
  return ec ? path : Utf8Of(absolute.lexically_normal());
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
  record.caseFile = Absolute(caseFile);
  record.package = Absolute(package);
  record.status = StatusOf(result);
  record.error = result.success ? std::string() : result.error;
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

std::string ExportRecordJson(const TExportRecord& record) {
  TJSONObject object = TJSONObject::object();
  object["case"] = record.caseFile;
  object["package"] = record.package;
  object["status"] = record.status;
  object["error"] = record.error;
  object["seconds"] = record.seconds;
  object["sourceSha256"] = record.sourceSha256;
  object["packageSha256"] = record.packageSha256;
  object["profiles"] = record.profiles;
  object["postings"] = record.postings;
  object["mediaFiles"] = record.mediaFiles;
  object["warnings"] = record.warnings;
  return object.dump(-1, ' ', false, TJSONObject::error_handler_t::replace);
}

TExportRecord ParseExportRecord(std::string_view line) {
  try {
    const TJSONObject object = ParseJson(line);
    TExportRecord record;
    record.caseFile = object.at("case").get<std::string>();
    record.package = object.at("package").get<std::string>();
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
  const auto fail = [&](int error) {
    return EKVRError("cannot append to the report \"" + reportFile + "\": " + std::strerror(error));
  };
  std::string line(recordJson);
  line += '\n';
  const int fd = platform::OpenFile(
      reportFile, platform::OpenWrite | platform::OpenAppend | platform::OpenCreate, 0644);
  if (fd < 0) throw fail(errno);
  // One write: O_APPEND puts it whole at the end. Only a full disk ends it early; the rest
  // then follows, as nothing better can be done.
  std::string_view rest(line);
  while (!rest.empty()) {
    const ptrdiff_t written = platform::Write(fd, rest.data(), rest.size());
    if (written <= 0) {
      const int error = written == 0 ? ENOSPC : errno;
      platform::CloseFile(fd);
      throw fail(error);
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
  if (platform::CloseFile(fd) != 0) throw fail(errno);
}

}  // namespace kvr
