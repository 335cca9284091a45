// Runs build/kvr-export as a child under hard conditions POSIX makes: a full temporary folder (a
// file size limit), signals, a closed output (pipes), the leftovers of a killed run, faults at
// exact moments (LD_PRELOAD); kvr_export_windows_test.cpp has the console stop as Windows has it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "cli_fixture.h"
#include "platform/utf8_path.h"
#include "safety_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::GroupIsGone;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::ReadZip;
using testing::TExporter;
using testing::TreeOf;
using testing::TTempDir;
using testing::WaitUntil;
using testing::WriteFile;

using KvrExportSafetyTest = testing::TSafetyFixture;

// A stand-in for 7-Zip that notes its process id (also its process group's) and then takes a
// minute, as one process (as 7-Zip is).
std::string PidNotingArchiver(const TTempDir& dir) {
  const fs::path path = dir.path() / "slow7za";
  WriteFile(path, "#!/bin/sh\necho $$ > '" + dir.str("archiver.pid") + ".new'\nmv '" +
                      dir.str("archiver.pid") + ".new' '" + dir.str("archiver.pid") +
                      "'\nexec sleep 60\n");
  fs::permissions(path, fs::perms::owner_all);
  return Utf8Of(path);
}

// A case whose graph script (two profile names per node) is about twice its database.
void WriteCaseOfLongNames(const std::string& zipPath, const TTempDir& dir) {
  const std::string database = dir.str("database.sqlite");
  testing::CreateBaseCaseDatabase(database);
  testing::ExecOnDatabase(database, R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
    INSERT INTO RZ_Profiles (profile_id, profile_id_name, name)
      SELECT i, 'user' || i, printf('%.*c', 500, 'x') FROM n;
  )sql");
  testing::WriteZip(zipPath, {{"database.sqlite", ReadFile(database)},
                              {"meta.txt", "Facebook\r\n"},
                              {"100001.jpg", "picture bytes"}});
  fs::remove(database);
}

// The temporary folder fills up while the package is built: here every file is limited to
// 2 MiB, which the unpacked database (1.4 MB) and the compressed package stay below and the
// graph script (2.6 MB) does not.
TEST_F(KvrExportSafetyTest, AFullTemporaryFolderLeavesTheDestinationAndNamesTheIncompletePackage) {
  WriteCaseOfLongNames(source, dir);
  // The classic path, whose package folder holds graph.js uncompressed.
  TExporter exporter(dir, {"--archiver", "7za", source, destination}, {.fileSize = 2 << 20});
  EXPECT_EQ(exporter.Wait(), 1) << exporter.Err();
  EXPECT_THAT(exporter.Err(), HasSubstr("graph.js.partial"));
  const std::string incomplete = dir.str("out/package.incomplete.kvrmeridon");
  EXPECT_THAT(exporter.Out(), HasSubstr("What was written before the error is in \"" + incomplete +
                                        "\"; the destination file was not changed.\n"));
  EXPECT_THAT(exporter.Out(), Not(HasSubstr("Export successfully created!")));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_EQ(ReadZip(incomplete).at("media/100001.jpg"), "picture bytes");
  EXPECT_THAT(TreeOf(dir.str("out")),
              ElementsAre("package.incomplete.kvrmeridon", "package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// No room beside the destination for even a small file: refused before the case is unpacked.
TEST_F(KvrExportSafetyTest, NoRoomBesideTheDestinationIsRefusedBeforeUnpacking) {
  testing::WriteSampleCase(source);
  TExporter exporter(dir, {source, destination}, {.fileSize = 1024});
  EXPECT_EQ(exporter.Wait(), 1);
  EXPECT_THAT(exporter.Err(), HasSubstr("no room for a file in its folder \"" + dir.str("out")));
  EXPECT_THAT(exporter.Out(), Not(HasSubstr("extracting")));
  EXPECT_THAT(exporter.Out(), Not(HasSubstr("Creating Export")));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

TEST_F(KvrExportSafetyTest, TheArchiverTimeLimitIsAnOption) {
  testing::WriteSampleCase(source);
  TExporter exporter(
      dir, {"--archiver", PidNotingArchiver(dir), "--archiver-timeout", "1", source, destination});
  EXPECT_EQ(exporter.Wait(), 1);
  EXPECT_THAT(exporter.Err(), HasSubstr("did not finish within 1 seconds and was stopped"));
  EXPECT_TRUE(GroupIsGone(std::stoi(ReadFile(dir.path() / "archiver.pid"))));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());

  for (const char* wrong : {"0", "-5", "soon"}) {
    TExporter refused(dir, {"--archiver-timeout", wrong, source, destination});
    EXPECT_EQ(refused.Wait(), 2) << wrong;
  }
  TExporter help(dir, {"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_THAT(help.Out(), HasSubstr("--archiver-timeout SECONDS"));
}

// Each signal while the exporter waits for 7-Zip: the run stops, 7-Zip's process group is
// killed, and nothing is left but the old destination.
TEST_F(KvrExportSafetyTest, ASignalStopsTheRunAndLeavesNothingBehind) {
  testing::WriteSampleCase(source);
  const std::string archiver = PidNotingArchiver(dir);
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, nullptr}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(signal);
    fs::remove(dir.path() / "archiver.pid");
    TExporter exporter(dir, {"--archiver", archiver, source, destination});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir.path() / "archiver.pid"); }));
    const pid_t archiverGroup = std::stoi(ReadFile(dir.path() / "archiver.pid"));
    kill(exporter.Pid(), signal);
    EXPECT_EQ(exporter.Wait(), 128 + signal);
    EXPECT_THAT(exporter.Out(), HasSubstr("Error: the export was stopped\n"));
    if (name) {
      EXPECT_EQ(exporter.Err(), std::string("kvr-export: export stopped by ") + name +
                                    "; the destination was not changed\n");
    }
    EXPECT_TRUE(GroupIsGone(archiverGroup));
    EXPECT_EQ(ReadFile(destination), "previous package");
    EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

// `kvr-export ... | head -n 2` once head has gone: the next line cannot be written.
TEST_F(KvrExportSafetyTest, AClosedOutputStopsTheRunQuietly) {
  testing::WriteSampleCase(source);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  TExporter exporter(dir, {source, destination}, {.output = pipeEnds[1]});
  close(pipeEnds[1]);
  EXPECT_EQ(exporter.Wait(), 141);
  EXPECT_THAT(exporter.Err(), IsEmpty());
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// Under ThreadSanitizer, _exit flushes standard output first: a run stuck writing its log would
// then never end. The plain and ASan runs keep the tests that need it.
#ifdef __SANITIZE_THREAD__
constexpr bool ExitWaitsOnAStuckWrite = true;
#else
constexpr bool ExitWaitsOnAStuckWrite = false;
#endif

// A run that cannot notice the stop (here: stuck writing to a full pipe that nobody reads) is
// cut short a moment later, and still removes its working folders.
TEST_F(KvrExportSafetyTest, ARunStuckWhereItCannotStopIsCutShort) {
  if (ExitWaitsOnAStuckWrite) GTEST_SKIP() << "this build's _exit waits on the stuck write";
  testing::WriteSampleCase(source);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (write(pipeEnds[1], block.data(), block.size()) > 0) {
  }
  fcntl(pipeEnds[1], F_SETFL, 0);
  TExporter exporter(dir, {source, destination}, {.output = pipeEnds[1]});
  ASSERT_TRUE(WaitUntil([&] { return WorkFolders().size() == 4; }));  // two folders, two owners
  kill(exporter.Pid(), SIGTERM);
  EXPECT_EQ(exporter.Wait(), 143);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(exporter.Err(),
            "kvr-export: stopped by SIGTERM; the run did not end in time and was cut short\n");
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// Once the new package is in place the run has succeeded: a signal while it finishes (here
// stuck writing its last log line to a pipe nobody reads) cuts only its end short, and the exit
// code still says that the destination holds the new package.
TEST_F(KvrExportSafetyTest, ASignalAfterThePackageIsInPlaceLeavesASuccess) {
  if (ExitWaitsOnAStuckWrite) GTEST_SKIP() << "this build's _exit waits on the stuck write";
  testing::WriteSampleCase(source);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
  // One page of pipe with room for the first three log lines exactly: the fourth, written once
  // the package is in place, cannot be written.
  ASSERT_EQ(fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096), 4096);
  const std::string firstLines =
      "Input GUID: {00000000-0000-0000-0000-000000000000}\n"
      "Input File: " +
      source +
      "\n"
      "Creating Export - Please wait ...\n";
  const std::string filler(4096 - firstLines.size(), 'x');
  ASSERT_EQ(write(pipeEnds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  fcntl(pipeEnds[1], F_SETFL, 0);
  TExporter exporter(dir, {source, destination}, {.output = pipeEnds[1]});
  close(pipeEnds[1]);
  // The checksum file is renamed into place after the package and just before that line.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(destination + ".sha256"); }));
  kill(exporter.Pid(), SIGTERM);
  EXPECT_EQ(exporter.Wait(), 0);
  EXPECT_EQ(exporter.Err(),
            "kvr-export: stopped by SIGTERM while finishing; the package was written, the rest "
            "of the run was cut short\n");
  std::string piped(8192, '\0');
  piped.resize(
      static_cast<size_t>(std::max<ssize_t>(0, read(pipeEnds[0], piped.data(), piped.size()))));
  close(pipeEnds[0]);
  EXPECT_EQ(piped.size(), 4096u);
  EXPECT_THAT(piped, EndsWith("Creating Export - Please wait ...\n"));
  EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
  EXPECT_EQ(testing::RunShell("sha256sum -c package.kvrmeridon.sha256", dir.str("out")).exitCode,
            0);
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// Nothing runs after SIGKILL: 7-Zip dies with the exporter, and the next run removes what the
// killed one left (its working folders and the build folder beside the destination).
TEST_F(KvrExportSafetyTest, TheNextRunRemovesWhatAKilledRunLeft) {
  testing::WriteSampleCase(source);
  TExporter killed(dir, {"--archiver", PidNotingArchiver(dir), source, destination});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir.path() / "archiver.pid"); }));
  const pid_t archiverGroup = std::stoi(ReadFile(dir.path() / "archiver.pid"));
  kill(killed.Pid(), SIGKILL);
  EXPECT_EQ(killed.Wait(), 256 + SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return GroupIsGone(archiverGroup); }));
  ExpectWhatAKilledRunLeaves();

  TExporter next(dir, {source, destination});
  const int exitCode = next.Wait();
  ExpectTheNextRunExportsAndRemovesIt(exitCode, next.Err());
}

// A stop that arrives just after the package has replaced the destination (here: the first
// SIGTERM and, a moment later, a second that cuts the run short) waits until the checksum file
// is in place too, and the run counts as done.
TEST_F(KvrExportSafetyTest, AStopWhileThePackageIsPutInPlaceLeavesItWithItsChecksum) {
  testing::WriteSampleCase(source);
  for (const bool archiver : {false, true}) {
    SCOPED_TRACE(archiver ? "7-Zip" : "in-process");
    WriteFile(destination, "previous package");
    WriteFile(destination + ".sha256",
              testing::Sha256sumOf(destination) + "  package.kvrmeridon\n");
    std::vector<std::string> arguments{source, destination};
    if (archiver) arguments.insert(arguments.begin(), {"--archiver", "7za"});
    TExporter exporter(dir, arguments, {.fault = "stop-after-rename:package.kvrmeridon"});
    EXPECT_EQ(exporter.Wait(), 0);
    EXPECT_EQ(exporter.Err(),
              "kvr-export: stopped by SIGTERM while finishing; the package was written, the rest "
              "of the run was cut short\n");
    EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
    const testing::TShellRun check =
        testing::RunShell("sha256sum -c package.kvrmeridon.sha256", dir.str("out"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_THAT(TreeOf(dir.str("out")),
                ElementsAre("package.kvrmeridon", "package.kvrmeridon.sha256"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

// A report is looked at before the export: one that cannot take the record is refused at once,
// never waited on, and the destination stays as it was.
TEST_F(KvrExportSafetyTest, AReportThatCannotTakeTheRecordIsRefusedBeforeAnyWork) {
  testing::WriteSampleCase(source);
  const std::string pipePath = dir.str("pipe");
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
  const std::string readOnly = dir.str("read-only.jsonl");
  WriteFile(readOnly, "");
  fs::permissions(readOnly, fs::perms::owner_read);
  // A report at the file size limit: no room for a record.
  const std::string full = dir.str("full.jsonl");
  WriteFile(full, std::string((1 << 20) - 100, 'x') + "\n");
  struct Refusal {
    std::string report;
    int exitCode;
    std::string error;
    rlim_t fileSize = RLIM_INFINITY;
  };
  std::vector<Refusal> refusals = {
      {pipePath, 2, "is not a regular file: a record is appended to a file only"},
      {"/dev/full", 2, "is not a regular file: a record is appended to a file only"},
      {full, 1, "\": File too large", 1 << 20},
  };
  if (geteuid() != 0) refusals.push_back({readOnly, 1, "\": Permission denied"});
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.report);
    const bool isFile = fs::is_regular_file(r.report);
    const std::string before = isFile ? ReadFile(r.report) : "";
    TExporter exporter(dir, {"--report", r.report, source, destination}, {.fileSize = r.fileSize});
    EXPECT_EQ(exporter.WaitAtMost(std::chrono::seconds(30)), r.exitCode);
    EXPECT_THAT(exporter.Err(), ::testing::StartsWith("kvr-export: "));
    EXPECT_THAT(exporter.Err(), HasSubstr("the report \"" + r.report));
    EXPECT_THAT(exporter.Err(), HasSubstr(r.error));
    EXPECT_THAT(exporter.Out(), IsEmpty());
    EXPECT_EQ(ReadFile(destination), "previous package");
    EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
    EXPECT_TRUE(!isFile || ReadFile(r.report) == before) << "the report was changed";
  }
}

// The record that still cannot be written once the package is in place only warns: the export
// has succeeded.
TEST_F(KvrExportSafetyTest, ARecordThatCannotBeWrittenAfterTheExportOnlyWarns) {
  testing::WriteSampleCase(source);
  const std::string report = dir.str("report.jsonl");
  TExporter exporter(dir, {"--report", report, source, destination},
                     {.fault = "enospc-on-write:report.jsonl"});
  EXPECT_EQ(exporter.Wait(), 0);
  EXPECT_EQ(exporter.Err(),
            "kvr-export: warning: the package was written, but its record was not: cannot "
            "append to the report \"" +
                report + "\": No space left on device\n");
  EXPECT_THAT(exporter.Out(), HasSubstr("Export successfully created!\n"));
  EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
  EXPECT_EQ(testing::RunShell("sha256sum -c package.kvrmeridon.sha256", dir.str("out")).exitCode,
            0);
  EXPECT_EQ(ReadFile(report), "");
}

// Killed right after any temporary name beside the destination (or a working folder) was made,
// or its claim was written: the next run into that folder removes what was left.
TEST_F(KvrExportSafetyTest, AKillAtAnyTemporaryNameLeavesWhatTheNextRunRemoves) {
  testing::WriteSampleCase(source);
  const std::pair<const char*, const char*> moments[] = {
      {"the probe of the folder", ".*kvr-probe-??????"},
      {"the build folder's claim", ".package.kvrmeridon.kvr-??????.owner"},
      {"the build folder", ".package.kvrmeridon.kvr-??????"},
      {"the checksum file's temporary name", ".*sha256-??????"},
      {"a working folder", "{*}"},
  };
  for (const auto& [moment, glob] : moments) {
    SCOPED_TRACE(moment);
    TExporter killed(dir, {source, destination},
                     {.fault = std::string("kill-after-create:") + glob});
    ASSERT_EQ(killed.Wait(), 256 + SIGKILL);  // at that moment, not later

    TExporter next(dir, {source, destination});
    EXPECT_EQ(next.Wait(), 0) << next.Err();
    EXPECT_THAT(TreeOf(dir.str("out")),
                ElementsAre("package.kvrmeridon", "package.kvrmeridon.sha256"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

}  // namespace
}  // namespace kvr
