#include "app/export_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/output_guard.h"
#include "app_fixture.h"
#include "common/errors.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// What an absolute path begins with: a drive on Windows, and that as a file URL writes it.
#ifdef _WIN32
const std::string Root = "C:";
const std::string UrlRoot = "C%3A";
#else
const std::string Root;
const std::string UrlRoot;
#endif

TEST(ExportRecord, IsOneJsonLineWithItsKeysInOrder) {
  TExportRecord record;
  record.caseFile = Root + "/cases/a \"b\".SNFN";
  record.package = Root + "/out/a \"b\".kvrmeridon";
  record.status = StatusOk;
  record.seconds = 12.5;
  record.sourceSha256 = "ab";
  record.packageSha256 = "cd";
  record.profiles = 3;
  record.postings = 40;
  record.mediaFiles = 500;
  record.warnings = {"entry \"x\" was left out", "caf\xc3\xa9\nnext"};
  EXPECT_EQ(
      ExportRecordJson(record),
      R"({"case":")" + Root + R"(/cases/a \"b\".SNFN","package":")" + Root +
          R"(/out/a \"b\".kvrmeridon","status":"OK",)"
          R"("error":"","seconds":12.5,"sourceSha256":"ab","packageSha256":"cd","profiles":3,)"
          R"("postings":40,"mediaFiles":500,"warnings":["entry \"x\" was left out",)"
          "\"caf\xc3\xa9\\nnext\"]}");
}

// A path is a name of bytes: one that is not UTF-8 is written so that it reads back exactly.
TEST(ExportRecord, EveryPathReadsBackAsItsBytes) {
  struct Case {
    std::string path, written;
  };
  const Case cases[] = {
      {Root + "/cases/caf\xc3\xa9 %41.SNFN", Root + "/cases/caf\xc3\xa9 %41.SNFN"},
      {Root + "/cases/caf\xe9 %41.SNFN", "file://" + UrlRoot + "/cases/caf%E9%20%2541.SNFN"},
      {Root + "/cases/\xff\xfe/a~b_c-d.SNT", "file://" + UrlRoot + "/cases/%FF%FE/a~b_c-d.SNT"},
      {"relative/x.SNFN", "file://relative/x.SNFN"},
      {"file://x", "file://file%3A//x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordPath(c.path), c.written) << c.path;
    EXPECT_EQ(PathOfRecord(c.written), c.path) << c.path;
    TExportRecord record;
    record.caseFile = c.path;
    record.package = c.path + ".kvrmeridon";
    const std::string line = ExportRecordJson(record);
    EXPECT_THAT(line, HasSubstr("{\"case\":\"" + c.written + "\","));
    const TExportRecord back = ParseExportRecord(line);
    EXPECT_EQ(back.caseFile, c.path);
    EXPECT_EQ(back.package, c.path + ".kvrmeridon");
  }
  // Messages are text: their stray bytes become U+FFFD.
  TExportRecord record;
  record.caseFile = "/c.SNFN";
  record.error = "cannot read \"/cases/bad\xff.SNFN\"";
  EXPECT_THAT(ExportRecordJson(record), HasSubstr(R"("error":"cannot read \"/cases/bad)"
                                                  "\xef\xbf\xbd"
                                                  R"(.SNFN\"")"));
}

TEST(ExportRecord, StatusAndFiguresFollowTheOutcome) {
  struct Case {
    bool success, cancelled;
    std::string status, error, packageSha256;
    uint64_t profiles;
  };
  const Case cases[] = {
      {true, false, "OK", "", "p", 7},
      {false, false, "FAILED", "why", "", 0},
      {false, true, "STOPPED", "why", "", 0},
  };
  for (const Case& c : cases) {
    TExportResult result;
    result.success = c.success;
    result.cancelled = c.cancelled;
    result.error = c.success ? "" : "why";
    result.sourceSha256 = "s";
    result.packageSha256 = "p";
    result.profiles = 7;
    const TExportRecord record = MakeExportRecord(
        Root + "/cases/./a.SNFN", Root + "/out/../out/a.kvrmeridon", result, 1.23456);
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.error, c.error);
    EXPECT_EQ(record.sourceSha256, "s");
    EXPECT_EQ(record.packageSha256, c.packageSha256);
    EXPECT_EQ(record.profiles, c.profiles);
    EXPECT_EQ(record.seconds, 1.235);
    // Absolute and folded, with the system's separators.
    EXPECT_EQ(record.caseFile, Utf8Of(Utf8Path(Root + "/cases/a.SNFN").make_preferred()));
    EXPECT_EQ(record.package, Utf8Of(Utf8Path(Root + "/out/a.kvrmeridon").make_preferred()));
  }
}

TEST(ExportRecord, ReadsBackWhatItWroteAndRefusesOtherLines) {
  TExportRecord record;
  record.caseFile = "/c.SNT";
  record.package = "/p.kvrmeridon";
  record.status = StatusFailed;
  record.error = "cannot unpack";
  record.seconds = 0.25;
  record.warnings = {"w"};
  const TExportRecord back = ParseExportRecord(ExportRecordJson(record));
  EXPECT_EQ(ExportRecordJson(back), ExportRecordJson(record));
  for (const char* line : {"", "not json", "{}", R"({"case":1})", "Export successfully created!"})
    EXPECT_THROW(ParseExportRecord(line), EKVRError) << line;
}

TEST(ReportFile, AppendsWholeLinesAlsoFromManyWritersAtOnce) {
#ifdef _WIN32
  // Windows puts every write of a handle opened for appending only whole at the end; Wine finds
  // the end and then writes, so that writers of several handles at once overwrite each other.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
    GTEST_SKIP() << "under Wine appends through several handles at once are not atomic";
#endif
  TTempDir dir;
  const std::string report = dir.str("export-report.jsonl");
  WriteFile(report, "earlier\n");
  AppendReportLine(report, "one");
  EXPECT_EQ(ReadFile(report), "earlier\none\n");

  // Lines of several KiB from four threads: none may cut into another.
  const std::string bodies[] = {std::string(5000, 'a'), std::string(7000, 'b'),
                                std::string(3000, 'c'), std::string(9000, 'd')};
  std::vector<std::thread> writers;
  for (const std::string& body : bodies)
    writers.emplace_back([&] {
      for (int i = 0; i < 100; ++i) AppendReportLine(report, body);
    });
  for (std::thread& writer : writers) writer.join();
  std::istringstream lines(ReadFile(report));
  std::string line;
  std::map<char, int> counted;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "a line was cut into";
    ++counted[line[0]];
    EXPECT_EQ(line.size(), line[0] == 'a'   ? 5000u
                           : line[0] == 'b' ? 7000u
                           : line[0] == 'c' ? 3000u
                                            : 9000u);
  }
  EXPECT_EQ(counted, (std::map<char, int>{{'a', 100}, {'b', 100}, {'c', 100}, {'d', 100}}));
}

// The report of a single run is opened before the run: what cannot take the record is refused
// at once, never waited on.
TEST(ReportFile, WhatCannotTakeTheRecordIsRefusedAtOnce) {
  TTempDir dir;
  std::vector<std::string> irregulars{dir.str()};
#ifndef _WIN32
  // Named pipes and device files made or found by path: POSIX only.
  ASSERT_EQ(mkfifo(dir.str("pipe").c_str(), 0600), 0);
  irregulars.insert(irregulars.end(), {dir.str("pipe"), "/dev/full"});
#endif
  for (const std::string& irregular : irregulars) {
    try {
      TReportFile report(irregular);
      ADD_FAILURE() << irregular << ": no error";
    } catch (const ERefusedPath& e) {
      EXPECT_EQ(e.what(), "the report \"" + irregular +
                              "\" is not a regular file: a record is appended to a file only");
    }
    EXPECT_THROW(AppendReportLine(irregular, "x"), ERefusedPath) << irregular;
  }
  EXPECT_THROW(TReportFile(dir.str("no/such/folder/r.jsonl")), EKVRError);

  // Opened early, written late: the record goes to the file that was opened.
  const std::string path = dir.str("r.jsonl");
  WriteFile(path, "earlier\n");
  TReportFile report(path);
  fs::rename(path, dir.str("moved.jsonl"));
  report.Append("one");
  EXPECT_EQ(ReadFile(dir.str("moved.jsonl")), "earlier\none\n");
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace kvr
