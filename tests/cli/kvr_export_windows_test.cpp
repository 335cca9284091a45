// kvr-export as Windows runs it: a stop from the console (Ctrl-Break to its process group, as a
// batch passes a stop on), the batch with two jobs, the checksum files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class KvrExportWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"temp", "out", "cases"}) fs::create_directories(dir.path() / folder);
  }
  std::string Out(const std::string& name = {}) const { return Utf8Of(dir.path() / "out" / name); }
  std::vector<std::string> WorkFolders() const { return TreeOf(dir.str("temp/Kavrane")); }
  testing::TProgramRun Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{testing::BuiltProgram("kvr-export")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::RunProgram(argv, dir.str("stdout"), dir.str("stderr"));
  }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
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
  const fs::path archiver = dir.path() / platform::ProgramFileName("slow7za");
  fs::copy_file(Utf8Path(testing::BuiltProgram("kvr-test-child")), archiver);
  const fs::path pidFile = dir.path() / "slow7za.pid";

  const TFd out(platform::OpenFile(dir.str("stdout"), platform::OpenWrite | platform::OpenCreate));
  const TFd err(platform::OpenFile(dir.str("stderr"), platform::OpenWrite | platform::OpenCreate));
  platform::TChildOptions options;
  options.outputFd = out.get();
  options.errorFd = err.get();
  options.defaultStopHandling = false;
  platform::TChildProcess exporter(
      testing::BuiltProgram("kvr-export"),
      {"kvr-export", "--archiver", Utf8Of(archiver), source, destination}, options);
  for (int i = 0; i < 600 && !fs::exists(pidFile); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(pidFile)) << ReadFile(Utf8Path(dir.str("stderr")));
  platform::TProcessIdentity archiverProcess;
  std::istringstream(ReadFile(pidFile)) >> archiverProcess.pid >> archiverProcess.startTime >>
      archiverProcess.boot;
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

}  // namespace
}  // namespace kvr
