// kvr-export as Windows runs it: a stop from the console (Ctrl-Break to its process group, as a
// batch passes a stop on) to one run and to a batch, the batch with two jobs, the checksum files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "batch_fixture.h"
#include "cli_run.h"
#include "common/file_descriptor.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_identity.h"
#include "platform/stop_requests.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/program_run.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MatchesRegex;
using testing::ReadFile;
using testing::Sha256sumOf;
using testing::TreeOf;
using testing::TTempDir;
using ::testing::UnorderedElementsAre;
using testing::WriteFile;

using testing::Lines;
using testing::WaitUntil;

class KvrExportWindowsTest : public testing::TBatchFixture {
 protected:
  testing::TProgramRun Run(const std::vector<std::string>& arguments) {
    return testing::RunExporter(dir, arguments);
  }
  platform::TChildProcess Start(const std::vector<std::string>& arguments) {
    return testing::StartExporter(dir, arguments, {.defaultStopHandling = false});
  }
};

TEST_F(KvrExportWindowsTest, ABatchOfTwoJobsExportsEveryGoodCaseWithItsChecksumFile) {
  std::vector<std::string> arguments{"--batch", Out(), "--jobs", "2"};
  for (const char* name : {"one.SNFN", "two.SNT", "three.SNI"}) {
    const std::string path = Utf8Of(dir.path() / "cases" / name);
    testing::WriteSampleCase(path, "Facebook", {{std::string(name) + ".jpg", name}});
    arguments.push_back(path);
  }
  const std::string bad = Utf8Of(dir.path() / "cases" / "bad.SNFN");
  WriteFile(Utf8Path(bad), "not a zip");
  arguments.push_back(bad);
  const testing::TProgramRun batch = Run(arguments);
  EXPECT_EQ(batch.exitCode, 1) << batch.err;

  std::vector<std::string> summary = Lines(batch.out);
  ASSERT_EQ(summary.size(), 5u) << batch.out;
  EXPECT_EQ(summary.back(), "4 cases: 3 exported, 1 not; report: " + Out("export-report.jsonl"));
  summary.pop_back();
  std::sort(summary.begin(), summary.end());
  EXPECT_THAT(summary[0], MatchesRegex(".*\\\\cases\\\\bad\\.SNFN  FAILED  [0-9]+\\.[0-9] s"
                                       "  cannot unpack case file .*"));
  EXPECT_THAT(summary[1], MatchesRegex(".*\\\\cases\\\\one\\.SNFN  OK  [0-9]+\\.[0-9] s"));
  EXPECT_THAT(TreeOf(Out()),
              UnorderedElementsAre("export-report.jsonl", "one.kvrmeridon", "one.kvrmeridon.sha256",
                                   "two.kvrmeridon", "two.kvrmeridon.sha256", "three.kvrmeridon",
                                   "three.kvrmeridon.sha256"));
  for (const char* name : {"one", "two", "three"}) {
    const std::string package = std::string(name) + ".kvrmeridon";
    EXPECT_EQ(ReadFile(Utf8Path(Out(package + ".sha256"))),
              Sha256sumOf(Out(package)) + "  " + package + "\n");
  }
  EXPECT_EQ(testing::ReadZip(Out("two.kvrmeridon")).at("media/two.SNT.jpg"), "two.SNT");
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// The console's stop reaches kvr-export as Ctrl-Break (a process group of its own takes no
// Ctrl-C): the archiver is ended, the old package stays, no working folder is left.
TEST_F(KvrExportWindowsTest, CtrlBreakStopsTheRunAndLeavesNothingBehind) {
  const std::string source = dir.str("case.SNFN");
  const std::string destination = Out("package.kvrmeridon");
  testing::WriteSampleCase(source);
  WriteFile(Utf8Path(destination), "previous package");
  const fs::path pidFile = dir.path() / "slow7za.pid";
  platform::TChildProcess exporter =
      Start({"--archiver", testing::SlowArchiver(dir), source, destination});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(pidFile); }))
      << ReadFile(Utf8Path(dir.str("stderr")));
  const platform::TProcessIdentity archiverProcess = testing::IdentityIn(pidFile);
  EXPECT_FALSE(platform::HasEnded(archiverProcess));

  exporter.PassStop(platform::StopInterrupt);
  EXPECT_EQ(exporter.Wait().code, 128 + platform::StopInterrupt);
  EXPECT_THAT(ReadFile(Utf8Path(dir.str("stdout"))), HasSubstr("Error: the export was stopped\n"));
  EXPECT_EQ(ReadFile(Utf8Path(dir.str("stderr"))),
            "kvr-export: export stopped by Ctrl-Break; the destination was not changed\n");
  EXPECT_TRUE(platform::HasEnded(archiverProcess));
  EXPECT_EQ(ReadFile(Utf8Path(destination)), "previous package");
  EXPECT_THAT(TreeOf(Out()), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// Two jobs of a batch, both in their archiver step, work in two folders each, none shared. Then
// Ctrl-Break to the batch stops every running job as it stops one run, starts no other case, and
// the batch exits as a stopped run does; the stopped jobs are in the report.
TEST_F(KvrExportWindowsTest, ParallelJobsKeepTheirOwnFoldersAndCtrlBreakStopsThemAll) {
  const fs::path started = dir.path() / "slow7za.started";
  fs::create_directories(started);
  std::vector<std::string> arguments{"--batch", Out(),        "--jobs",
                                     "2",       "--archiver", testing::SlowArchiver(dir)};
  for (const char* name : {"a.SNFN", "b.SNFN", "c.SNFN"}) {
    testing::WriteSampleCase(Case(name));
    arguments.push_back(Case(name));
  }
  platform::TChildProcess batch = Start(arguments);
  // Names without ".part": the notes written whole.
  const auto archivers = [&] {
    std::vector<std::string> names = TreeOf(Utf8Of(started));
    std::erase_if(names, [](const std::string& name) { return name.ends_with(".part"); });
    return names;
  };
  ASSERT_TRUE(WaitUntil([&] { return archivers().size() == 2; }))
      << ReadFile(Utf8Path(dir.str("stderr")));
  // Each owner file names its folder and, first on its second line, the process that owns it.
  std::map<std::string, std::set<std::string>> foldersByOwner;
  const std::vector<std::string> work = WorkFolders();
  for (const std::string& name : work) {
    if (!name.ends_with(".owner")) continue;
    const std::string folder = name.substr(0, name.rfind(".owner"));
    EXPECT_NE(std::find(work.begin(), work.end(), folder), work.end()) << name;
    const std::vector<std::string> lines = Lines(ReadFile(dir.path() / "temp/Kavrane" / name));
    ASSERT_GE(lines.size(), 2u) << name;
    foldersByOwner[lines[1].substr(0, lines[1].find(' '))].insert(folder);
  }
  ASSERT_EQ(foldersByOwner.size(), 2u);
  for (const auto& [owner, folders] : foldersByOwner) EXPECT_EQ(folders.size(), 2u) << owner;

  batch.PassStop(platform::StopInterrupt);
  EXPECT_EQ(batch.Wait().code, 128 + platform::StopInterrupt);
  for (const std::string& name : archivers())
    EXPECT_TRUE(platform::HasEnded(testing::IdentityIn(started / name))) << name;
  EXPECT_THAT(ReadFile(Utf8Path(dir.str("stderr"))),
              HasSubstr("kvr-export: batch stopped by Ctrl-Break; cases not started: 1\n"));
  ExpectWhatAStoppedBatchLeaves(2);
}

}  // namespace
}  // namespace kvr
